/* The least a click at a moment takes on an X server: XTest motion, press and
 * release, flushed at once, at the best priority the system grants.
 *
 *   ideal_x11        serves the lines of moment.h on the display of $DISPLAY
 *
 * The server's answer is awaited only after the click has left, to notice a
 * refusal: the click's own way is the flush alone. */
#include "moment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

static void Click(int x, int y, void *context) {
  Display *display = context;
  if (!XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime) ||
      !XTestFakeButtonEvent(display, 1, True, CurrentTime) || !XTestFakeButtonEvent(display, 1, False, CurrentTime)) {
    IdealFail("XTest refused the click");
  }
  XFlush(display);
  XSync(display, False);
}

static int Refused(Display *display, XErrorEvent *error) {
  (void)display;
  IdealFail("X error %d", error->error_code);
  return 0;
}

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) IdealFail("cannot open the display");
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) IdealFail("the server has no XTest");
  XSetErrorHandler(Refused);
  char priority[64];
  IdealRaise(priority, sizeof priority);
  return IdealServe(priority, NULL, Click, display);
}
