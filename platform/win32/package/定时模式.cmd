@rem Starts clickreplay with the schedule row shown (--schedule).
@start "" "%~dp0clickreplay.exe" --schedule
