#include "platform/win32/system_calls.h"

namespace {

template <typename Function>
Function Lookup(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

Win32SystemCalls MakeReal() {
  Win32SystemCalls calls{};
  calls.getCursorPos = &::GetCursorPos;
  calls.setCursorPos = &::SetCursorPos;
  calls.sendInput = [](UINT count, INPUT* inputs, int size) -> UINT {
    return ::SendInput(count, inputs, size);
  };
  calls.getSystemMetrics = &::GetSystemMetrics;
  calls.setThreadExecutionState = &::SetThreadExecutionState;
  calls.messageBoxW = &::MessageBoxW;
  calls.getDateFormatA = [](LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture,
                            char* out, int size) -> int {
    return ::GetDateFormatA(locale, flags, time, picture, out, size);
  };
  calls.getTimeFormatA = [](LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture,
                            char* out, int size) -> int {
    return ::GetTimeFormatA(locale, flags, time, picture, out, size);
  };
  calls.systemParametersInfoW = [](UINT action, UINT number, void* value, UINT update) -> BOOL {
    return ::SystemParametersInfoW(action, number, value, update);
  };
  calls.regGetValueW = [](HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD flags, DWORD* type,
                          void* data, DWORD* size) -> LSTATUS {
    return ::RegGetValueW(key, subKey, name, flags, type, data, size);
  };
  calls.createWaitableTimerEx = [](SECURITY_ATTRIBUTES* attributes, const wchar_t* name, DWORD flags,
                                   DWORD access) -> HANDLE {
    return ::CreateWaitableTimerExW(attributes, name, flags, access);
  };
  calls.setProcessInformation =
      Lookup<decltype(calls.setProcessInformation)>(L"kernel32.dll", "SetProcessInformation");
  calls.setCoalescableTimer =
      Lookup<decltype(calls.setCoalescableTimer)>(L"user32.dll", "SetCoalescableTimer");
  calls.setThreadDpiAwarenessContext = Lookup<decltype(calls.setThreadDpiAwarenessContext)>(
      L"user32.dll", "SetThreadDpiAwarenessContext");
  calls.getSystemTimePreciseAsFileTime = Lookup<decltype(calls.getSystemTimePreciseAsFileTime)>(
      L"kernel32.dll", "GetSystemTimePreciseAsFileTime");
  calls.systemTimeToTzSpecificLocalTime = [](const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                             SYSTEMTIME* local) -> BOOL {
    return ::SystemTimeToTzSpecificLocalTime(zone, utc, local);
  };
  return calls;
}

}  // namespace

const Win32SystemCalls& RealSystemCalls() {
  static const Win32SystemCalls real = MakeReal();
  return real;
}

Win32SystemCalls& SystemCalls() {
  static Win32SystemCalls current = RealSystemCalls();
  return current;
}
