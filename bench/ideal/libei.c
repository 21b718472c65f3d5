/* The least a click at a moment takes through libei on a desktop whose
 * portal hands out an EIS socket (ConnectToEIS): one remote-desktop session
 * with devices only (no screens), approved once, the socket taken from it,
 * the absolute pointer and the button bound; then at the moment the motion,
 * the press and the release, each in a frame of its own, flushed at once.
 * Everything but the events themselves is done before the moment; the
 * socket is read on this thread alone.
 *
 *   ideal_libei      serves the lines of moment.h; X Y are desktop points
 *                    (the absolute device's regions are in them)
 *   ideal_libei --screens
 *                    the session shares every monitor too, as the program's
 *                    own session does on GNOME: the same dialog approves it,
 *                    and mutter gives the absolute pointer a region per
 *                    shared monitor (KWin without a GPU shares none)
 *
 * "session REGIONS" comes before "ready": one "X Y W H" per region. */
#include "moment.h"

#include <libei.h>
#include <poll.h>
#include <stdbool.h>

#include "eis_session.h"

enum { kSetupTimeoutMs = 20000, kLeftButton = 0x110 };

struct lane {
  struct ei *ei;
  struct ei_device *pointer; /* absolute motion */
  struct ei_device *buttons; /* the left button: often the pointer itself */
  int pointerOn, buttonsOn;   /* resumed and emulating */
  uint32_t sequence;
};

static int On(const struct lane *lane, const struct ei_device *device) {
  return device == lane->pointer ? lane->pointerOn : lane->buttonsOn;
}

static void SetOn(struct lane *lane, const struct ei_device *device, int on) {
  if (device == lane->pointer) lane->pointerOn = on;
  if (device == lane->buttons) lane->buttonsOn = on;
}

/* Reads what libei has: binds the seat's pointer and button, keeps the
 * first device with each, starts emulating each once it is resumed. */
static void Pump(struct lane *lane, int timeoutMs) {
  struct pollfd pfd = {.fd = ei_get_fd(lane->ei), .events = POLLIN};
  if (poll(&pfd, 1, timeoutMs) < 0 && errno != EINTR) IdealFail("poll %d", errno);
  ei_dispatch(lane->ei);
  struct ei_event *event;
  while ((event = ei_get_event(lane->ei))) {
    struct ei_device *device = ei_event_get_device(event);
    switch (ei_event_get_type(event)) {
      case EI_EVENT_DISCONNECT:
        IdealFail("the desktop ended the libei connection");
        break;
      case EI_EVENT_SEAT_ADDED:
        ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER_ABSOLUTE, EI_DEVICE_CAP_BUTTON,
                                  NULL);
        break;
      case EI_EVENT_DEVICE_ADDED:
        if (!lane->pointer && ei_device_has_capability(device, EI_DEVICE_CAP_POINTER_ABSOLUTE)) {
          lane->pointer = ei_device_ref(device);
          /* Its own button where it has one (a desktop may give its
           * relative and its absolute pointer a button each): motion and
           * press in the same device's frames. */
          if (ei_device_has_capability(device, EI_DEVICE_CAP_BUTTON) && lane->buttons != device) {
            if (lane->buttons) ei_device_unref(lane->buttons);
            lane->buttons = ei_device_ref(device);
            lane->buttonsOn = 0;
          }
        }
        if (!lane->buttons && ei_device_has_capability(device, EI_DEVICE_CAP_BUTTON))
          lane->buttons = ei_device_ref(device);
        break;
      case EI_EVENT_DEVICE_RESUMED:
        if ((device == lane->pointer || device == lane->buttons) && !On(lane, device)) {
          ei_device_start_emulating(device, ++lane->sequence);
          SetOn(lane, device, 1);
        }
        break;
      case EI_EVENT_DEVICE_PAUSED:
        SetOn(lane, device, 0);
        break;
      case EI_EVENT_DEVICE_REMOVED:
        if (device == lane->pointer || device == lane->buttons) IdealFail("the desktop took the pointer away");
        break;
      default:
        break;
    }
    ei_event_unref(event);
  }
}

static void Prepare(int x, int y, void *context) {
  (void)x, (void)y;
  struct lane *lane = context;
  Pump(lane, 0); /* a pause or a removal since the last click */
  if (!lane->pointerOn || !lane->buttonsOn) IdealFail("the pointer is paused");
}

static void Frame(struct lane *lane, struct ei_device *device) {
  ei_device_frame(device, ei_now(lane->ei));
}

static void Click(int x, int y, void *context) {
  struct lane *lane = context;
  ei_device_pointer_motion_absolute(lane->pointer, x, y);
  Frame(lane, lane->pointer);
  ei_device_button_button(lane->buttons, kLeftButton, true);
  Frame(lane, lane->buttons);
  ei_device_button_button(lane->buttons, kLeftButton, false);
  Frame(lane, lane->buttons);
  /* libei writes each event as it is made; a dispatch sends what the
   * socket did not take at once. */
  ei_dispatch(lane->ei);
}

int main(int argc, char **argv) {
  static struct lane lane;
  char whyNot[512];
  const int withScreens = argc > 1 && strcmp(argv[1], "--screens") == 0;
  const int fd = IdealEisSocket(withScreens, whyNot, sizeof whyNot);
  if (fd < 0) IdealFail("%s", whyNot);
  lane.ei = ei_new_sender(NULL);
  if (!lane.ei) IdealFail("ei_new_sender");
  ei_configure_name(lane.ei, "ideal_libei");
  const int failed = ei_setup_backend_fd(lane.ei, fd);
  if (failed) IdealFail("libei did not take the portal's socket (%d)", failed);
  const long long ready = IdealNowUs() + kSetupTimeoutMs * 1000LL;
  while (!lane.pointerOn || !lane.buttonsOn) {
    if (IdealNowUs() > ready) IdealFail("the desktop gave no pointer");
    Pump(&lane, 200);
  }
  printf("session");
  struct ei_region *region;
  for (size_t i = 0; (region = ei_device_get_region(lane.pointer, i)); ++i)
    printf(" %u %u %u %u", ei_region_get_x(region), ei_region_get_y(region), ei_region_get_width(region),
           ei_region_get_height(region));
  putchar('\n');
  char priority[64];
  IdealRaise(priority, sizeof priority);
  return IdealServe(priority, Prepare, Click, &lane);
}
