/* The benchmark's own X helper, for the two moments that xdotool cannot time
 * (its start-up alone takes milliseconds):
 *
 *   xdrive keys          reads key names from stdin, one a line; for each it
 *                        prints the wall-clock time (CLOCK_REALTIME, in
 *                        microseconds) just before the synthetic press, then
 *                        presses and releases the key through XTest and waits
 *                        until the server has taken both.
 *   xdrive wait-map TITLE
 *                        prints "ready" once it listens, then waits for the
 *                        first top-level window titled TITLE (UTF-8) to be
 *                        mapped, prints the wall-clock time at which the map
 *                        notification arrived and exits. Without a window
 *                        manager only; with one, the window is reparented
 *                        first and the map of the frame is what shows.
 *   xdrive wake N        no X at all: the machine's own wake-up lateness, as a
 *                        yardstick for the program's. N absolute sleeps on
 *                        CLOCK_REALTIME, each 2-12 ms ahead at a random
 *                        microsecond, with the program's timer slack (1 ns);
 *                        prints each wake-up's lateness in
 *                        microseconds, one a line.
 *   xdrive wake-at N     the same, each line "MOMENT LATENESS" (microseconds)
 *                        and written at once, so that a stall can be matched
 *                        with what else happened at that moment while it
 *                        runs.
 *   xdrive margins N     no X either: the last stretch the way the program
 *                        waits, for several spin margins in turn (0 us, a
 *                        plain absolute sleep, then 250, 500, 1000 and
 *                        2000 us): sleep until the moment minus the margin,
 *                        then read the clock until it is at or past the
 *                        moment. N rounds of one wait per margin, each
 *                        2-12 ms ahead; prints "MARGIN LATE CPU" per wait,
 *                        microseconds (CPU: the thread's own time the wait
 *                        took).
 *   xdrive clicks X Y N  N left clicks at (X, Y), at moments 20-40 ms ahead,
 *                        three ways in turn: "move" sends motion, waits for
 *                        the server, then press and release at the moment;
 *                        "premoved" moves the pointer there 5 ms before and
 *                        sends press and release alone at the moment;
 *                        "batched" sends motion, press and release at the
 *                        moment and waits for the server once. Before
 *                        each the pointer is parked 200 px away. Prints
 *                        "WAY MOMENT" per click (wall-clock microseconds).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

static long long WallMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static int IgnoreErrors(Display *display, XErrorEvent *error) {
  (void)display;
  (void)error;
  return 0;
}

static int HasTitle(Display *display, Window window, const char *title) {
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  int same = 0;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    same = strcmp((const char *)data, title) == 0;
    XFree(data);
    if (same) return 1;
  }
  char *name = NULL;
  if (XFetchName(display, window, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

static int Keys(Display *display) {
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (!line[0]) continue;
    KeySym sym = XStringToKeysym(line);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) {
      printf("unknown %s\n", line);
      fflush(stdout);
      continue;
    }
    long long sent = WallMicroseconds();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    printf("sent %lld\n", sent);
    fflush(stdout);
  }
  return 0;
}

static int WaitMap(Display *display, const char *title) {
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  XSetErrorHandler(IgnoreErrors);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    long long arrived = WallMicroseconds();
    if (HasTitle(display, event.xmap.window, title)) {
      printf("mapped %lld 0x%lx\n", arrived, event.xmap.window);
      fflush(stdout);
      return 0;
    }
  }
}

static int Wake(long count, int withMoment) {
  /* The same timer slack as the program's precise wait asks for. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  unsigned seed = 7;
  for (long i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    long long target = WallMicroseconds() + 2000 + (long long)((seed >> 8) % 10000);
    struct timespec deadline = {(time_t)(target / 1000000), (long)(target % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL) != 0) {
    }
    const long long late = WallMicroseconds() - target;
    if (withMoment) {
      printf("%lld %lld\n", target, late);
      fflush(stdout);
    } else {
      printf("%lld\n", late);
    }
  }
  return 0;
}

static long long ThreadCpuMicroseconds(void) {
  struct timespec used;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return (long long)used.tv_sec * 1000000LL + used.tv_nsec / 1000;
}

static void SleepUntilMicroseconds(long long moment) {
  struct timespec deadline = {(time_t)(moment / 1000000), (long)(moment % 1000000) * 1000};
  int failed;
  while ((failed = clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL)) == EINTR) {
  }
  if (failed) {
    fprintf(stderr, "xdrive: clock_nanosleep failed (%d)\n", failed);
    exit(1);
  }
}

/* Sleeps to `margin` before the moment, then reads the clock until it is
 * there; returns the first reading at or past it. */
static long long SleepThenSpin(long long moment, long long margin) {
  SleepUntilMicroseconds(moment - margin);
  long long now = WallMicroseconds();
  while (now < moment) now = WallMicroseconds();
  return now;
}

static int Margins(long rounds) {
  static const long long margins[] = {0, 250, 500, 1000, 2000};
  const int count = (int)(sizeof margins / sizeof margins[0]);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  unsigned seed = 11;
  for (long i = 0; i < rounds; ++i) {
    /* One wait per margin in each round, so that all see the same load. */
    for (int m = 0; m < count; ++m) {
      seed = seed * 1103515245u + 12345u;
      long long target = WallMicroseconds() + 2000 + (long long)((seed >> 8) % 10000);
      long long cpu = ThreadCpuMicroseconds();
      long long woke = SleepThenSpin(target, margins[m]);
      long long late = woke - target;
      printf("%lld %lld %lld\n", margins[m], late, ThreadCpuMicroseconds() - cpu);
    }
  }
  return 0;
}

static int Clicks(Display *display, int x, int y, long count) {
  const int screen = DefaultScreen(display);
  const int parkX = x >= 200 ? x - 200 : x + 200;
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  unsigned seed = 5;
  for (long i = 0; i < count; ++i) {
    const int way = (int)(i % 3);
    const int premoved = way == 1, batched = way == 2;
    XTestFakeMotionEvent(display, screen, parkX, y, CurrentTime);
    XSync(display, False);
    seed = seed * 1103515245u + 12345u;
    long long moment = WallMicroseconds() + 20000 + (long long)((seed >> 8) % 20000);
    if (premoved) {
      SleepUntilMicroseconds(moment - 5000);
      XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
      XSync(display, False);
    }
    SleepThenSpin(moment, 1000);
    if (!premoved) {
      XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
      if (!batched) XSync(display, False);
    }
    if (!XTestFakeButtonEvent(display, 1, True, CurrentTime) ||
        !XTestFakeButtonEvent(display, 1, False, CurrentTime)) {
      fprintf(stderr, "xdrive: XTest refused the click\n");
      return 1;
    }
    XSync(display, False);
    printf("%s %lld\n", premoved ? "premoved" : batched ? "batched" : "move", moment);
    fflush(stdout);
    /* The recorder takes each click before the next one comes. */
    SleepUntilMicroseconds(WallMicroseconds() + 30000);
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "wake") == 0) return Wake(strtol(argv[2], NULL, 10), 0);
  if (argc == 3 && strcmp(argv[1], "wake-at") == 0) return Wake(strtol(argv[2], NULL, 10), 1);
  if (argc == 3 && strcmp(argv[1], "margins") == 0) return Margins(strtol(argv[2], NULL, 10));
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xdrive: cannot open display\n");
    return 1;
  }
  if (argc == 2 && strcmp(argv[1], "keys") == 0) return Keys(display);
  if (argc == 3 && strcmp(argv[1], "wait-map") == 0) return WaitMap(display, argv[2]);
  if (argc == 5 && strcmp(argv[1], "clicks") == 0)
    return Clicks(display, atoi(argv[2]), atoi(argv[3]), strtol(argv[4], NULL, 10));
  fprintf(stderr, "usage: xdrive keys | xdrive wait-map TITLE | xdrive wake N | xdrive wake-at N | xdrive margins N | "
          "xdrive clicks X Y N\n");
  return 2;
}
