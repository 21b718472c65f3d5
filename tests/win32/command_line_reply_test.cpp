// The program's replies on the command line, from a console of the test's
// own: clickreplay.exe is a GUI program, so it has no console and answers on
// the handles it was given, or else in its parent's console.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifdef CLICKREPLAY_EXE_PATH

// The text of the console's whole screen buffer, row after row.
std::wstring ConsoleText(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return L"";
  std::wstring text(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read)) {
    return L"";
  }
  text.resize(read);
  return text;
}

// Runs the program with the arguments and the handles for its standard
// output and error; its exit code, or -1 when it did not end in time.
long RunProgram(const std::wstring& arguments, HANDLE output, HANDLE error) {
  std::wstring command = L"\"Z:" CLICKREPLAY_EXE_PATH L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcess: " << GetLastError();
    return -1;
  }
  CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

// `clickreplay --help 2>err.txt` in a Command Prompt: the prompt hands over
// its console's output handle, which a program not attached to that console
// may not be able to write; a handle that cannot be written at all is the
// same to the program. Either way the reply goes to the parent's console.
TEST(Win32CommandLineReply, AHandleThatCannotBeWrittenFallsBackToTheParentsConsole) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  wchar_t folder[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring errors = std::wstring(folder) + L"clickreplay-reply-test.txt";
  HANDLE errorFile = CreateFileW(errors.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(errorFile, INVALID_HANDLE_VALUE);
  // Opened for reading only: every write to it fails.
  HANDLE readOnly = CreateFileW(errors.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);

  struct Case {
    const char* output;
    HANDLE handle;
  };
  const Case cases[] = {{"the parent's console handle", console}, {"a handle open for reading", readOnly}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // A clean screen, so the reply seen is this case's.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
    DWORD written = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, COORD{0, 0},
                                &written);
    SetConsoleCursorPosition(console, COORD{0, 0});
    EXPECT_EQ(RunProgram(L"--help", c.handle, errorFile), 0);
    EXPECT_NE(ConsoleText(console).find(L"Usage: clickreplay"), std::wstring::npos) << "not in the console";
  }
  CloseHandle(readOnly);
  CloseHandle(errorFile);
  CloseHandle(console);
}

#endif

}  // namespace
