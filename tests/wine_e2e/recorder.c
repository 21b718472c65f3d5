/* A small Windows program for the end-to-end tests under Wine. Wine hands
 * the program's synthetic clicks only to Wine windows, so the clicks are
 * caught by a window of this program and written to a log file, one line
 * per event, flushed at once.
 *
 *   recorder --log FILE --geometry WxH+X+Y
 *       Shows a borderless window at that place (screen pixels) and logs:
 *         window HWND                   once created
 *         ready X Y W H                 shown; its client area on the screen
 *         down X Y TICK MS WALL         WM_LBUTTONDOWN at screen point (X, Y)
 *         up X Y TICK MS                WM_LBUTTONUP
 *         key VK TICK MS                WM_KEYDOWN, virtual-key code
 *       TICK is the event's own time (GetMessageTime, tick count
 *       milliseconds): when the input was made, not when it was read. MS is
 *       the performance counter's milliseconds when the message came in,
 *       three decimals; WALL the system clock then, microseconds since
 *       1970-01-01 UTC, to compare with moments of a time server.
 *
 *   recorder --log FILE --client-of TITLE
 *       Logs "client X Y W H" of the top-level window titled TITLE (its
 *       client area on the screen) or "missing", then exits.
 *
 *   recorder --log FILE --texts-of TITLE
 *       Logs "child CLASS STYLE TEXT" for every child window (at any depth)
 *       of the top-level window titled TITLE, or "missing", then exits. STYLE
 *       is hexadecimal; TEXT is UTF-8 with backslash, CR and LF written as
 *       \\, \r and \n.
 *
 * FILE is a Windows path (Z:\...). Lines end in LF only. */
#include <windows.h>

#include <shellapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static FILE *logFile;
static LARGE_INTEGER counterStart, counterFrequency;

static void Log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(logFile, format, args);
  va_end(args);
  fputc('\n', logFile);
  fflush(logFile);
}

static double NowMs(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)(now.QuadPart - counterStart.QuadPart) * 1000.0 / (double)counterFrequency.QuadPart;
}

static long long WallMicroseconds(void) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const long long ticks = ((long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10;
}

static POINT ScreenPointOf(HWND window, LPARAM lParam) {
  POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
  ClientToScreen(window, &p);
  return p;
}

static LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      POINT p = ScreenPointOf(window, lParam);
      Log("down %ld %ld %lu %.3f %lld", p.x, p.y, (unsigned long)GetMessageTime(), NowMs(), WallMicroseconds());
      return 0;
    }
    case WM_LBUTTONUP: {
      POINT p = ScreenPointOf(window, lParam);
      Log("up %ld %ld %lu %.3f", p.x, p.y, (unsigned long)GetMessageTime(), NowMs());
      return 0;
    }
    case WM_MOUSEACTIVATE:
      /* The clicks it catches must not take the focus from the program. */
      return MA_NOACTIVATE;
    case WM_KEYDOWN:
      Log("key %u %lu %.3f", (unsigned)wParam, (unsigned long)GetMessageTime(), NowMs());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static void LogClientOf(const wchar_t *title) {
  HWND window = FindWindowW(NULL, title);
  RECT r;
  POINT origin = {0, 0};
  if (!window || !GetClientRect(window, &r) || !ClientToScreen(window, &origin)) {
    Log("missing");
    return;
  }
  Log("client %ld %ld %ld %ld", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
}

static void LogEscaped(const char *prefix, const wchar_t *text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char *utf8 = malloc(size > 0 ? (size_t)size : 1);
  if (!utf8) return;
  utf8[0] = 0;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
  fputs(prefix, logFile);
  for (const char *c = utf8; *c; ++c) {
    if (*c == '\\') fputs("\\\\", logFile);
    else if (*c == '\r') fputs("\\r", logFile);
    else if (*c == '\n') fputs("\\n", logFile);
    else fputc(*c, logFile);
  }
  fputc('\n', logFile);
  fflush(logFile);
  free(utf8);
}

static BOOL CALLBACK LogChild(HWND child, LPARAM unused) {
  (void)unused;
  wchar_t className[64] = L"";
  GetClassNameW(child, className, 64);
  /* WM_GETTEXT, not GetWindowText: the latter does not ask windows of
   * another process for the text of their controls. */
  LRESULT length = SendMessageW(child, WM_GETTEXTLENGTH, 0, 0);
  wchar_t *text = calloc((size_t)length + 1, sizeof *text);
  if (!text) return FALSE;
  SendMessageW(child, WM_GETTEXT, (WPARAM)length + 1, (LPARAM)text);
  char prefix[128];
  int classLength = WideCharToMultiByte(CP_UTF8, 0, className, -1, prefix, 64, NULL, NULL);
  if (classLength <= 0) strcpy(prefix, "?");
  snprintf(prefix + strlen(prefix), sizeof prefix - strlen(prefix), " %08lx ",
           (unsigned long)GetWindowLongW(child, GWL_STYLE));
  fputs("child ", logFile);
  LogEscaped(prefix, text);
  free(text);
  return TRUE;
}

static void LogTextsOf(const wchar_t *title) {
  HWND window = FindWindowW(NULL, title);
  if (!window) {
    Log("missing");
    return;
  }
  EnumChildWindows(window, LogChild, 0);
  Log("end");
}

static int Usage(void) {
  MessageBoxW(NULL, L"recorder --log FILE (--geometry WxH+X+Y | --client-of TITLE | --texts-of TITLE)", L"recorder", MB_OK);
  return 2;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  (void)show;
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t *logPath = NULL, *geometry = NULL, *clientOf = NULL, *textsOf = NULL;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--log") == 0) {
      logPath = argv[i + 1];
    } else if (wcscmp(argv[i], L"--geometry") == 0) {
      geometry = argv[i + 1];
    } else if (wcscmp(argv[i], L"--client-of") == 0) {
      clientOf = argv[i + 1];
    } else if (wcscmp(argv[i], L"--texts-of") == 0) {
      textsOf = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (!logPath || !(geometry || clientOf || textsOf)) return Usage();
  logFile = _wfopen(logPath, L"ab");
  if (!logFile) return 1;
  QueryPerformanceFrequency(&counterFrequency);
  QueryPerformanceCounter(&counterStart);

  if (clientOf) {
    LogClientOf(clientOf);
    return 0;
  }
  if (textsOf) {
    LogTextsOf(textsOf);
    return 0;
  }

  int width, height, x, y;
  if (swscanf(geometry, L"%dx%d+%d+%d", &width, &height, &x, &y) != 4) return Usage();

  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = RecorderProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  windowClass.hbrBackground = CreateSolidBrush(RGB(0x3c, 0x7f, 0xb1));
  windowClass.lpszClassName = L"E2ERecorder";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"e2e recorder", WS_POPUP, x, y, width,
                                height, NULL, NULL, instance, NULL);
  if (!window) return 1;
  Log("window %p", (void *)window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);

  RECT r;
  POINT origin = {0, 0};
  GetClientRect(window, &r);
  ClientToScreen(window, &origin);
  Log("ready %ld %ld %ld %ld", origin.x, origin.y, r.right - r.left, r.bottom - r.top);

  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
