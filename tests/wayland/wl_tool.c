/* A Wayland client of the tests' own, for compositors of the wlroots family
 * (recording also on mutter).
 *
 *   wl_tool record --log FILE   one fullscreen surface on every output; writes
 *                               where each button event lands, one line per
 *                               event, flushed at once
 *   wl_tool pointer             a virtual pointer of its own: for each line
 *                               "click X Y [left|middle]" on its input, one
 *                               click (left unless told) at
 *                               that layout point, answered "clicked" once
 *                               the compositor has it; "move X Y" moves the
 *                               pointer there only ("moved"); "ready" first
 *                               (the tests use it to work the program's
 *                               controls)
 *
 * Log lines (fields separated by one blank; points in layout pixels):
 *   output X Y WIDTH HEIGHT           each output's logical place, at start
 *   ready                             every surface is shown, full size
 *   ButtonPress BUTTON X Y WALL
 *   ButtonRelease BUTTON X Y WALL
 * BUTTON is the evdev code (272 for the left button), WALL the wall-clock
 * time in microseconds at which the event was taken off the queue. */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#define MAX_OUTPUTS 8

struct output {
  struct wl_output *output;
  struct zxdg_output_v1 *logical;
  int32_t x, y, width, height;
  /* The surface shown on it. */
  struct wl_surface *surface;
  struct xdg_surface *xdg;
  struct xdg_toplevel *toplevel;
  int32_t configuredWidth, configuredHeight;
  int fullscreen, shown;
  struct wl_buffer *buffer;
};

static struct wl_display *display;
static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wmBase;
static struct wl_seat *seat;
static struct wl_pointer *pointer;
static struct zxdg_output_manager_v1 *outputManager;
static struct zwlr_virtual_pointer_manager_v1 *virtualPointers;
static struct output outputs[MAX_OUTPUTS];
static int outputCount;
static FILE *logFile;
static struct output *pointerOn;
static wl_fixed_t pointerX, pointerY;

static void Fail(const char *format, ...) __attribute__((format(printf, 1, 2), noreturn));
static void Fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("wl_tool: ", stderr);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  exit(1);
}

static void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(logFile, format, args);
  va_end(args);
  fputc('\n', logFile);
  fflush(logFile);
}

static long long WallMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static uint32_t NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int watchPointer; /* recording: follow the seat's pointer */
static const struct wl_seat_listener seatListener;

/* --- Outputs */

static void LogicalPosition(void *data, struct zxdg_output_v1 *o, int32_t x, int32_t y) {
  (void)o;
  struct output *output = data;
  output->x = x;
  output->y = y;
}
static void LogicalSize(void *data, struct zxdg_output_v1 *o, int32_t width, int32_t height) {
  (void)o;
  struct output *output = data;
  output->width = width;
  output->height = height;
}
static void LogicalDone(void *data, struct zxdg_output_v1 *o) { (void)data, (void)o; }
static void LogicalName(void *data, struct zxdg_output_v1 *o, const char *name) { (void)data, (void)o, (void)name; }
static void LogicalDescription(void *data, struct zxdg_output_v1 *o, const char *text) {
  (void)data, (void)o, (void)text;
}
static const struct zxdg_output_v1_listener logicalListener = {LogicalPosition, LogicalSize, LogicalDone,
                                                               LogicalName, LogicalDescription};

static void Global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    wmBase = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    if (watchPointer) wl_seat_add_listener(seat, &seatListener, NULL);
  } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    outputManager = wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 2 ? version : 2);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    virtualPointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  } else if (strcmp(interface, wl_output_interface.name) == 0 && outputCount < MAX_OUTPUTS) {
    outputs[outputCount++].output = wl_registry_bind(registry, name, &wl_output_interface, 1);
  }
}
static void GlobalRemove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registryListener = {Global, GlobalRemove};

static void Connect(void) {
  display = wl_display_connect(NULL);
  if (!display) Fail("cannot reach the Wayland display");
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, NULL);
  if (wl_display_roundtrip(display) < 0) Fail("lost the display");
  if (!outputManager) Fail("no xdg-output");
  for (int i = 0; i < outputCount; ++i) {
    outputs[i].logical = zxdg_output_manager_v1_get_xdg_output(outputManager, outputs[i].output);
    zxdg_output_v1_add_listener(outputs[i].logical, &logicalListener, &outputs[i]);
  }
  if (wl_display_roundtrip(display) < 0) Fail("lost the display");
}

/* --- Recording */

static struct wl_buffer *WhiteBuffer(int32_t width, int32_t height) {
  const int32_t stride = width * 4;
  const size_t size = (size_t)stride * (size_t)height;
  int fd = memfd_create("wl_tool", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)size) != 0) Fail("no shared memory for a buffer");
  void *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) Fail("cannot map a buffer");
  memset(pixels, 0xff, size);
  munmap(pixels, size);
  struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, (int32_t)size);
  struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

static void Ping(void *data, struct xdg_wm_base *base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wmBaseListener = {Ping};

static void Shown(void *data, struct wl_callback *callback, uint32_t time) {
  (void)time;
  struct output *output = data;
  output->shown = 1;
  wl_callback_destroy(callback);
}
static const struct wl_callback_listener shownListener = {Shown};

static void SurfaceConfigure(void *data, struct xdg_surface *xdg, uint32_t serial) {
  struct output *output = data;
  xdg_surface_ack_configure(xdg, serial);
  int32_t width = output->configuredWidth > 0 ? output->configuredWidth : output->width;
  int32_t height = output->configuredHeight > 0 ? output->configuredHeight : output->height;
  if (output->buffer) wl_buffer_destroy(output->buffer);
  output->buffer = WhiteBuffer(width, height);
  output->shown = 0;
  wl_surface_attach(output->surface, output->buffer, 0, 0);
  wl_surface_damage(output->surface, 0, 0, width, height);
  struct wl_callback *frame = wl_surface_frame(output->surface);
  wl_callback_add_listener(frame, &shownListener, output);
  wl_surface_commit(output->surface);
}
static const struct xdg_surface_listener surfaceListener = {SurfaceConfigure};

static void ToplevelConfigure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                              struct wl_array *states) {
  (void)toplevel;
  struct output *output = data;
  output->configuredWidth = width;
  output->configuredHeight = height;
  output->fullscreen = 0;
  uint32_t *state;
  wl_array_for_each(state, states) {
    if (*state == XDG_TOPLEVEL_STATE_FULLSCREEN) output->fullscreen = 1;
  }
}
static void ToplevelClose(void *data, struct xdg_toplevel *toplevel) {
  (void)data, (void)toplevel;
  exit(0);
}
static const struct xdg_toplevel_listener toplevelListener = {.configure = ToplevelConfigure,
                                                               .close = ToplevelClose};

static void Enter(void *data, struct wl_pointer *p, uint32_t serial, struct wl_surface *surface, wl_fixed_t x,
                  wl_fixed_t y) {
  (void)data, (void)p, (void)serial;
  pointerOn = NULL;
  for (int i = 0; i < outputCount; ++i) {
    if (outputs[i].surface == surface) pointerOn = &outputs[i];
  }
  pointerX = x;
  pointerY = y;
}
static void Leave(void *data, struct wl_pointer *p, uint32_t serial, struct wl_surface *surface) {
  (void)data, (void)p, (void)serial, (void)surface;
  pointerOn = NULL;
}
static void Motion(void *data, struct wl_pointer *p, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  (void)data, (void)p, (void)time;
  pointerX = x;
  pointerY = y;
}
static void Button(void *data, struct wl_pointer *p, uint32_t serial, uint32_t time, uint32_t button,
                   uint32_t state) {
  (void)data, (void)p, (void)serial, (void)time;
  if (!pointerOn) return;
  /* Rounded, not truncated: mutter puts a pointer moved to a whole pixel a
   * hair short of it (199.996 for 200). */
  Log("%s %u %d %d %lld", state == WL_POINTER_BUTTON_STATE_PRESSED ? "ButtonPress" : "ButtonRelease", button,
      pointerOn->x + (int)lround(wl_fixed_to_double(pointerX)), pointerOn->y + (int)lround(wl_fixed_to_double(pointerY)),
      WallMicroseconds());
}
static void Axis(void *data, struct wl_pointer *p, uint32_t time, uint32_t axis, wl_fixed_t value) {
  (void)data, (void)p, (void)time, (void)axis, (void)value;
}
static const struct wl_pointer_listener pointerListener = {
    .enter = Enter, .leave = Leave, .motion = Motion, .button = Button, .axis = Axis};

/* A seat has a pointer only while some pointing device exists (on a
 * headless compositor: someone's virtual pointer); it is taken when it
 * comes. */
static void Capabilities(void *data, struct wl_seat *s, uint32_t capabilities) {
  (void)data;
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
    pointer = wl_seat_get_pointer(s);
    wl_pointer_add_listener(pointer, &pointerListener, NULL);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && pointer) {
    wl_pointer_destroy(pointer);
    pointer = NULL;
    pointerOn = NULL;
  }
}
static const struct wl_seat_listener seatListener = {.capabilities = Capabilities};

static int Record(const char *path) {
  watchPointer = 1;
  logFile = fopen(path, "a");
  if (!logFile) Fail("cannot open the log %s", path);
  Connect();
  if (!compositor || !shm || !wmBase || !seat) Fail("the compositor lacks a needed global");
  xdg_wm_base_add_listener(wmBase, &wmBaseListener, NULL);
  for (int i = 0; i < outputCount; ++i) {
    struct output *output = &outputs[i];
    Log("output %d %d %d %d", output->x, output->y, output->width, output->height);
    output->surface = wl_compositor_create_surface(compositor);
    output->xdg = xdg_wm_base_get_xdg_surface(wmBase, output->surface);
    xdg_surface_add_listener(output->xdg, &surfaceListener, output);
    output->toplevel = xdg_surface_get_toplevel(output->xdg);
    xdg_toplevel_add_listener(output->toplevel, &toplevelListener, output);
    xdg_toplevel_set_title(output->toplevel, "wl_tool recorder");
    xdg_toplevel_set_app_id(output->toplevel, "wl_tool");
    xdg_toplevel_set_fullscreen(output->toplevel, output->output);
    wl_surface_commit(output->surface);
  }
  int ready = 0;
  while (wl_display_dispatch(display) >= 0) {
    if (ready) continue;
    ready = 1;
    for (int i = 0; i < outputCount; ++i) {
      const struct output *o = &outputs[i];
      ready = ready && o->shown && o->fullscreen && o->configuredWidth == o->width &&
              o->configuredHeight == o->height;
    }
    if (ready) Log("ready");
  }
  return 0;
}

/* --- Clicking */

/* A virtual pointer that lives as long as the process: a compositor takes a
 * moment to add a new device to the seat and drops what it sends meanwhile,
 * so the tests start it early and keep it. */
static int Pointer(void) {
  Connect();
  if (!virtualPointers) Fail("the compositor offers no virtual pointer");
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < outputCount; ++i) {
    const struct output *o = &outputs[i];
    if (i == 0 || o->x < left) left = o->x;
    if (i == 0 || o->y < top) top = o->y;
    if (i == 0 || o->x + o->width > right) right = o->x + o->width;
    if (i == 0 || o->y + o->height > bottom) bottom = o->y + o->height;
  }
  struct zwlr_virtual_pointer_v1 *device = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(virtualPointers, seat);
  if (wl_display_roundtrip(display) < 0) Fail("lost the display");
  printf("ready\n");
  fflush(stdout);
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    int x, y;
    char which[16] = "left";
    const int moveOnly = sscanf(line, "move %d %d", &x, &y) == 2;
    if (!moveOnly && sscanf(line, "click %d %d %15s", &x, &y, which) < 2) Fail("unknown command: %s", line);
    const uint32_t button = strcmp(which, "middle") == 0 ? BTN_MIDDLE : BTN_LEFT;
    zwlr_virtual_pointer_v1_motion_absolute(device, NowMs(), (uint32_t)(x - left), (uint32_t)(y - top),
                                            (uint32_t)(right - left), (uint32_t)(bottom - top));
    zwlr_virtual_pointer_v1_frame(device);
    if (moveOnly) {
      if (wl_display_roundtrip(display) < 0) Fail("lost the display");
      printf("moved\n");
      fflush(stdout);
      continue;
    }
    zwlr_virtual_pointer_v1_button(device, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(device);
    zwlr_virtual_pointer_v1_button(device, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(device);
    if (wl_display_roundtrip(display) < 0) Fail("lost the display");
    printf("clicked\n");
    fflush(stdout);
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "record") == 0 && strcmp(argv[2], "--log") == 0) return Record(argv[3]);
  if (argc == 2 && strcmp(argv[1], "pointer") == 0) return Pointer();
  fputs("usage: wl_tool record --log FILE | wl_tool pointer\n", stderr);
  return 2;
}
