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
 * A console program: its output goes to the pipe of whoever runs it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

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

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: wine_click X Y N\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const long count = strtol(argv[3], NULL, 10);
  HANDLE timer = CreateWaitableTimerW(NULL, TRUE, NULL);
  if (!timer) return Fail("CreateWaitableTimer");
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) return Fail("SetThreadPriority");
  timeBeginPeriod(1);
  unsigned seed = 9;
  for (long i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const long long moment = WallMicroseconds() + 20000 + (long long)((seed >> 8) % 20000);
    LARGE_INTEGER due;
    due.QuadPart = (moment - 1000) * 10 + 116444736000000000LL;  /* absolute FILETIME */
    if (!SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) return Fail("SetWaitableTimer");
    if (WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) return Fail("WaitForSingleObject");
    while (WallMicroseconds() < moment) {
      YieldProcessor();
    }
    if (!SetCursorPos(x, y)) return Fail("SetCursorPos");
    INPUT click[2];
    ZeroMemory(click, sizeof click);
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(2, click, sizeof(INPUT)) != 2) return Fail("SendInput");
    printf("sent %lld\n", moment);
    fflush(stdout);
    Sleep(40);  /* the recorder takes each click before the next one comes */
  }
  timeEndPeriod(1);
  CloseHandle(timer);
  return 0;
}
