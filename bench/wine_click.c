/* The floor of a click under Wine: what the Windows build's click path costs
 * when nothing else comes in between.
 *
 *   wine_click X Y N   N left clicks at screen point (X, Y), each at a moment
 *                      20-40 ms ahead: a waitable timer to 1 ms before it
 *                      (scheduler resolution raised, thread time-critical),
 *                      then the system time read until it is there, then
 *                      SetCursorPos and one SendInput of press and release, as
 *                      the program clicks. Prints "sent MOMENT" per click, the
 *                      moment in wall-clock microseconds since 1970; "failed
 *                      WHAT" and exit status 1 when a call is refused.
 *
 *   wine_click serve   the ideal clicker of the Win32 path, beside the program
 *                      in the same run: "ready TIME_CRITICAL" first, then for
 *                      each line "at MOMENT X Y" on its input the same wait to
 *                      the moment (wall-clock microseconds) and the same
 *                      calls, answered "fired MOMENT WOKE DONE" (WOKE: the
 *                      first system time read at or past the moment, DONE:
 *                      once the calls returned), or "late MOMENT NOW" when
 *                      the line came less than 1 ms before it.
 *
 *   wine_click serve-checked   the same, clicking with every call the program
 *                      makes at its moment: physical pixels for the thread,
 *                      the pointer put there and read back (a click where it
 *                      did not land is refused), the button mapping read, one
 *                      SendInput. Beside the plain one it prices those checks.
 *
 * A console program: its output goes to the pipe of whoever runs it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long long WallMicroseconds(void) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const long long ticks = ((long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10;
}

static int Fail(const char *what) {
  printf("failed %s %lu\n", what, GetLastError());
  fflush(stdout);
  return 1;
}

/* Waits on the timer to 1 ms before the moment, then reads the system time
 * until it is there; returns that reading, or -1 when the timer failed. */
static long long WaitFor(HANDLE timer, long long moment) {
  LARGE_INTEGER due;
  due.QuadPart = (moment - 1000) * 10 + 116444736000000000LL; /* absolute FILETIME */
  if (!SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) return -1;
  if (WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) return -1;
  long long now = WallMicroseconds();
  while (now < moment) {
    YieldProcessor();
    now = WallMicroseconds();
  }
  return now;
}

/* Press and release in one SendInput, of the primary button: the physical
 * right one where the buttons are swapped. */
static int SendClick(int swapped) {
  INPUT click[2];
  ZeroMemory(click, sizeof click);
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  if (SendInput(2, click, sizeof(INPUT)) != 2) return Fail("SendInput");
  return 0;
}

/* The fewest calls: the pointer put there, then one SendInput of press and
 * release. */
static int Click(int x, int y) {
  if (!SetCursorPos(x, y)) return Fail("SetCursorPos");
  return SendClick(0);
}

typedef void *(WINAPI *SetDpiContext)(void *);
static SetDpiContext setDpiContext;

/* The program's click with its checks, call for call. */
static int CheckedClick(int x, int y) {
  void *previous = setDpiContext ? setDpiContext((void *)-4 /* per monitor v2 */) : NULL;
  int failed = 0;
  POINT landed;
  if (!SetCursorPos(x, y)) failed = Fail("SetCursorPos");
  else if (!GetCursorPos(&landed)) failed = Fail("GetCursorPos");
  else if (landed.x != x || landed.y != y) failed = Fail("the pointer did not land");
  if (!failed) failed = SendClick(GetSystemMetrics(SM_SWAPBUTTON) != 0);
  if (previous) setDpiContext(previous);
  return failed;
}

static int Serve(HANDLE timer, int (*click)(int x, int y)) {
  printf("ready TIME_CRITICAL\n");
  fflush(stdout);
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    long long moment;
    int x, y;
    if (sscanf(line, "at %lld %d %d", &moment, &x, &y) != 3) return Fail("line");
    const long long now = WallMicroseconds();
    if (now >= moment - 1000) {
      printf("late %lld %lld\n", moment, now);
      fflush(stdout);
      continue;
    }
    const long long woke = WaitFor(timer, moment);
    if (woke < 0) return Fail("the timer");
    if (click(x, y)) return 1;
    printf("fired %lld %lld %lld\n", moment, woke, WallMicroseconds());
    fflush(stdout);
  }
  return 0;
}

int main(int argc, char **argv) {
  const int serve = argc == 2 && strcmp(argv[1], "serve") == 0;
  const int checked = argc == 2 && strcmp(argv[1], "serve-checked") == 0;
  if (argc != 4 && !serve && !checked) {
    fprintf(stderr, "usage: wine_click X Y N | wine_click serve | wine_click serve-checked\n");
    return 2;
  }
  HANDLE timer = CreateWaitableTimerW(NULL, TRUE, NULL);
  if (!timer) return Fail("CreateWaitableTimer");
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) return Fail("SetThreadPriority");
  timeBeginPeriod(1);
  if (serve) return Serve(timer, Click);
  if (checked) {
    setDpiContext = (SetDpiContext)(void *)GetProcAddress(GetModuleHandleW(L"user32.dll"),
                                                         "SetThreadDpiAwarenessContext");
    return Serve(timer, CheckedClick);
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const long count = strtol(argv[3], NULL, 10);
  unsigned seed = 9;
  for (long i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const long long moment = WallMicroseconds() + 20000 + (long long)((seed >> 8) % 20000);
    if (WaitFor(timer, moment) < 0) return Fail("the timer");
    if (Click(x, y)) return 1;
    printf("sent %lld\n", moment);
    fflush(stdout);
    Sleep(40);  /* the recorder takes each click before the next one comes */
  }
  timeEndPeriod(1);
  CloseHandle(timer);
  return 0;
}
