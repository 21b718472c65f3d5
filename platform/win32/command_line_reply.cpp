#include "platform/win32/command_line_reply.h"

#include <windows.h>
#include <shellapi.h>

namespace {

// UTF-8 to UTF-16; nothing when the conversion fails.
std::optional<std::wstring> Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length) != length) {
    return std::nullopt;
  }
  return wide;
}

std::optional<std::string> Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string narrow(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr) != size) {
    return std::nullopt;
  }
  narrow.pop_back();  // the terminating NUL
  return narrow;
}

// Windows text files and consoles end lines with CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool IsUsable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool WriteAll(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// A console shows UTF-16 whatever its code page; files and pipes get UTF-8.
bool WriteTo(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::optional<std::wstring> wide = Widen(text);
    if (!wide) return false;
    size_t done = 0;
    while (done < wide->size()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide->data() + done, static_cast<DWORD>(wide->size() - done), &written,
                         nullptr) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }
  return WriteAll(handle, text);
}

}  // namespace

std::optional<std::vector<std::string>> ProgramArguments() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::nullopt;
  std::optional<std::vector<std::string>> arguments(std::in_place);
  for (int i = 1; i < count; ++i) {
    std::optional<std::string> argument = Narrow(words[i]);
    if (!argument) {
      arguments.reset();
      break;
    }
    arguments->push_back(std::move(*argument));
  }
  LocalFree(words);
  return arguments;
}

int DeliverReply(const CommandLineReply& reply) {
  const std::string text = WithCrLf(reply.text);
  const DWORD which = reply.to_stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  // Redirected by the parent (a pipe, a file, or a console it handed over).
  HANDLE inherited = GetStdHandle(which);
  if (IsUsable(inherited) && WriteTo(inherited, text)) return reply.exit_code;
  // A handle that cannot be written: `clickreplay --help 2>err.txt` hands
  // over the prompt's console for the output, a console this program is not
  // attached to. Then the prompt's console takes the reply, as below.
  const bool handleFailed = IsUsable(inherited);

  // Started from a Command Prompt without redirection: its console. Started
  // from Explorer there is no parent console and the reply stays unsaid. A
  // program that has a console already (its parent gave it one) uses that.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return handleFailed ? 1 : reply.exit_code;
  }
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (!IsUsable(console)) return 1;
  // The prompt has already come back: start on a line of its own.
  const bool written = WriteTo(console, "\r\n" + text);
  CloseHandle(console);
  return written ? reply.exit_code : 1;
}

bool TellOnConsole(const std::string& line) {
  const std::string text = WithCrLf(line + "\n");
  HANDLE inherited = GetStdHandle(STD_ERROR_HANDLE);
  if (IsUsable(inherited)) return WriteTo(inherited, text);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  const bool written = IsUsable(console) && WriteTo(console, "\r\n" + text);
  if (IsUsable(console)) CloseHandle(console);
  // The window must not end with the console it was started from.
  FreeConsole();
  return written;
}

std::optional<std::wstring> WideFromUtf8(const std::string& text) { return Widen(text); }
