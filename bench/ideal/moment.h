/* What every ideal clicker shares: the wall clock, the best priority this
 * process may take, the wait for a moment and the line protocol with the
 * benchmark.
 *
 * Protocol (stdin, stdout, one line each):
 *   <- "ready PRIORITY"           once set up; PRIORITY as Raise() tells it
 *   -> "at MOMENT X Y"            click at (X, Y) at MOMENT (CLOCK_REALTIME,
 *                                 microseconds since 1970)
 *   <- "fired MOMENT WOKE DONE"   WOKE: the first clock reading at or past
 *                                 the moment, just before the first call;
 *                                 DONE: the clock once the click's calls
 *                                 returned (where a clicker awaits the
 *                                 desktop's answer, once it is answered)
 *   <- "late MOMENT NOW"          the line came after the moment: not clicked
 *   <- "failed WHAT"              a call was refused; the program ends (1)
 * The benchmark compares MOMENT with the recorder's stamp of the press. */
#ifndef BENCH_IDEAL_MOMENT_H
#define BENCH_IDEAL_MOMENT_H

#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

enum { kIdealSpinMarginUs = 1000, kIdealFifoPriority = 10 };

static inline long long IdealNowUs(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static inline void IdealFail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("failed ", stdout);
  vprintf(format, args);
  putchar('\n');
  va_end(args);
  fflush(stdout);
  exit(1);
}

/* SCHED_FIFO where the system allows it, else the highest nice it grants,
 * else as started; writes which into `got` ("SCHED_FIFO 10", "nice -20",
 * "normal"). No timer slack either way: the sleep ends when asked. */
static inline void IdealRaise(char *got, size_t size) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  struct sched_param param = {.sched_priority = kIdealFifoPriority};
  if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) {
    snprintf(got, size, "SCHED_FIFO %d", kIdealFifoPriority);
    return;
  }
  for (int nice = -20; nice < 0; ++nice) {
    if (setpriority(PRIO_PROCESS, 0, nice) == 0) {
      snprintf(got, size, "nice %d", nice);
      return;
    }
  }
  snprintf(got, size, "normal");
}

/* Sleeps (absolute, CLOCK_REALTIME) to a margin before the moment, then reads
 * the clock until it is there; returns that reading. */
static inline long long IdealWaitFor(long long moment) {
  const long long wake = moment - kIdealSpinMarginUs;
  struct timespec deadline = {(time_t)(wake / 1000000), (long)(wake % 1000000) * 1000};
  int failed;
  while ((failed = clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, NULL)) == EINTR) {
  }
  if (failed) IdealFail("clock_nanosleep %d", failed);
  long long now = IdealNowUs();
  while (now < moment) now = IdealNowUs();
  return now;
}

/* Serves the benchmark's lines: for each "at MOMENT X Y", calls
 * prepare(x, y, context) where given (what can be made before the moment),
 * waits for the moment and calls click(x, y, context), which does the fewest
 * calls that click there, and fails the program itself when one is
 * refused. */
static inline int IdealServe(const char *priority, void (*prepare)(int x, int y, void *context),
                             void (*click)(int x, int y, void *context), void *context) {
  printf("ready %s\n", priority);
  fflush(stdout);
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    long long moment;
    int x, y;
    if (sscanf(line, "at %lld %d %d", &moment, &x, &y) != 3) IdealFail("unknown line %s", line);
    const long long now = IdealNowUs();
    if (now >= moment - kIdealSpinMarginUs) {
      printf("late %lld %lld\n", moment, now);
      fflush(stdout);
      continue;
    }
    if (prepare) prepare(x, y, context);
    const long long woke = IdealWaitFor(moment);
    click(x, y, context);
    const long long done = IdealNowUs();
    printf("fired %lld %lld %lld\n", moment, woke, done);
    fflush(stdout);
  }
  return 0;
}

#endif
