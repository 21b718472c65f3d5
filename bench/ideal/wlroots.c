/* The least a click at a moment takes on a compositor of the wlroots family:
 * one virtual pointer, made at start and kept (a compositor drops what a new
 * device sends while it adds it to the seat), then motion and frame, press
 * and frame, release and frame, flushed at once.
 *
 *   ideal_wlroots WIDTH HEIGHT   serves the lines of moment.h; X Y are layout
 *                                pixels over the outputs' extent WIDTH x
 *                                HEIGHT, whose top left is (0, 0)
 *
 * The compositor's answer is awaited only after the click has left. */
#include "moment.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void Global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
  (void)data, (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}
static void GlobalRemove(void *data, struct wl_registry *registry, uint32_t name) { (void)data, (void)registry, (void)name; }
static const struct wl_registry_listener listener = {Global, GlobalRemove};

struct lane {
  struct wl_display *display;
  struct zwlr_virtual_pointer_v1 *pointer;
  uint32_t width, height;
};

static uint32_t NowMs(void) { return (uint32_t)(IdealNowUs() / 1000); }

static void Click(int x, int y, void *context) {
  struct lane *lane = context;
  const uint32_t time = NowMs();
  zwlr_virtual_pointer_v1_motion_absolute(lane->pointer, time, (uint32_t)x, (uint32_t)y, lane->width, lane->height);
  zwlr_virtual_pointer_v1_frame(lane->pointer);
  zwlr_virtual_pointer_v1_button(lane->pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(lane->pointer);
  zwlr_virtual_pointer_v1_button(lane->pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(lane->pointer);
  if (wl_display_flush(lane->display) < 0) IdealFail("lost the display");
  if (wl_display_roundtrip(lane->display) < 0) IdealFail("lost the display");
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: ideal_wlroots WIDTH HEIGHT\n", stderr);
    return 2;
  }
  struct lane lane = {.width = (uint32_t)strtoul(argv[1], NULL, 10), .height = (uint32_t)strtoul(argv[2], NULL, 10)};
  lane.display = wl_display_connect(NULL);
  if (!lane.display) IdealFail("cannot reach the Wayland display");
  wl_registry_add_listener(wl_display_get_registry(lane.display), &listener, NULL);
  if (wl_display_roundtrip(lane.display) < 0) IdealFail("lost the display");
  if (!seat || !manager) IdealFail("the compositor offers no virtual pointer");
  lane.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  if (wl_display_roundtrip(lane.display) < 0) IdealFail("lost the display");
  char priority[64];
  IdealRaise(priority, sizeof priority);
  return IdealServe(priority, NULL, Click, &lane);
}
