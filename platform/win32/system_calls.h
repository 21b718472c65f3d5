// The system calls whose failures and settings only a real Windows shows (a
// locked desktop refuses input, a left-handed user swaps the buttons, a
// laptop throttles timers, a box is kept on top, a locale writes years in its
// own calendar, a screen saver locks the session, a pointer lands elsewhere),
// each behind a pointer. The binding calls them only through here; its tests
// put their own functions in place to see what the binding does with an
// answer Wine never gives, and put the real ones back afterwards. Calls that newer systems add are looked up at run time
// and are null where the system lacks them.
#pragma once

#include <windows.h>

// Opaque DPI awareness context values (DPI_AWARENESS_CONTEXT).
using DpiContext = HANDLE;
inline const DpiContext kDpiContextPerMonitorAwareV2 = reinterpret_cast<DpiContext>(-4);
inline const DpiContext kDpiContextPerMonitorAware = reinterpret_cast<DpiContext>(-3);

// SetProcessInformation's class and structure for power throttling.
constexpr int kProcessPowerThrottling = 4;
constexpr ULONG kPowerThrottlingVersion = 1;
constexpr ULONG kPowerThrottlingExecutionSpeed = 0x1;
constexpr ULONG kPowerThrottlingIgnoreTimerResolution = 0x4;
struct PowerThrottlingState {
  ULONG version;
  ULONG controlMask;
  ULONG stateMask;
};

// A waitable timer with the resolution of the hardware clock instead of the
// scheduler tick (Windows 10 1803 and later; not in every SDK's headers).
constexpr DWORD kHighResolutionTimer = 0x00000002;
// SetCoalescableTimer's tolerance for "never coalesce".
constexpr ULONG kNoCoalescing = 0xFFFFFFFF;

struct Win32SystemCalls {
  BOOL(WINAPI* getCursorPos)(POINT*);
  BOOL(WINAPI* setCursorPos)(int, int);
  UINT(WINAPI* sendInput)(UINT, INPUT*, int);
  int(WINAPI* getSystemMetrics)(int);
  EXECUTION_STATE(WINAPI* setThreadExecutionState)(EXECUTION_STATE);
  int(WINAPI* messageBoxW)(HWND, const wchar_t*, const wchar_t*, UINT);
  int(WINAPI* getDateFormatA)(LCID, DWORD, const SYSTEMTIME*, const char*, char*, int);
  int(WINAPI* getTimeFormatA)(LCID, DWORD, const SYSTEMTIME*, const char*, char*, int);
  BOOL(WINAPI* systemParametersInfoW)(UINT, UINT, void*, UINT);
  LSTATUS(WINAPI* regGetValueW)(HKEY, const wchar_t*, const wchar_t*, DWORD, DWORD*, void*, DWORD*);
  HANDLE(WINAPI* createWaitableTimerEx)(SECURITY_ATTRIBUTES*, const wchar_t*, DWORD, DWORD);
  // Null before Windows 8 (and in Wine versions without it).
  BOOL(WINAPI* setProcessInformation)(HANDLE, int, void*, DWORD);
  UINT_PTR(WINAPI* setCoalescableTimer)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG);
  // Null before Windows 10 1607.
  DpiContext(WINAPI* setThreadDpiAwarenessContext)(DpiContext);
  // Null before Windows 8.
  void(WINAPI* getSystemTimePreciseAsFileTime)(FILETIME*);
  BOOL(WINAPI* systemTimeToTzSpecificLocalTime)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
};

// The calls the binding makes; the real system's unless a test replaced them.
Win32SystemCalls& SystemCalls();
// The real system's calls (for a test to put back, or to pass through to).
const Win32SystemCalls& RealSystemCalls();
