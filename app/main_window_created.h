#pragma once

class DesktopServices;

// Runs once the window and its controls exist, before the window is shown:
// the picker's format, the cursor tracker, then the hotkeys F1 and F2.
void OnMainWindowCreated(DesktopServices& desktop);
