#include "platform/linux/input/x11/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace {

// The protocol carries pointer coordinates in 16 bits: 66486 would arrive as
// 950 and 40000 as a negative number. Every point is put on the screen first,
// at its nearest edge, as the other system does.
void ClampToScreen(Display* display, int32_t& x, int32_t& y) {
  const int screen = DefaultScreen(display);
  x = std::clamp<int32_t>(x, 0, std::max(DisplayWidth(display, screen) - 1, 0));
  y = std::clamp<int32_t>(y, 0, std::max(DisplayHeight(display, screen) - 1, 0));
}

}  // namespace

// A server that did not answer once is not asked again.
ServerPointer::ServerPointer()
    : display_(XOpenDisplay(nullptr)), queryDisplay_(display_ ? XOpenDisplay(nullptr) : nullptr) {
  if (display_) {
    int event, error, major, minor;
    haveXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
}

ServerPointer::~ServerPointer() {
  if (queryDisplay_) XCloseDisplay(queryDisplay_);
  if (display_) XCloseDisplay(display_);
}

void ServerPointer::Read(int32_t& x, int32_t& y) {
  std::lock_guard lock(queryMutex_);
  x = y = 0;
  if (!queryDisplay_) return;
  Window root, child;
  int rootX = 0, rootY = 0, winX, winY;
  unsigned int mask;
  // On another screen of the server the call says so but still gives the
  // position on that screen's root, which is what is wanted.
  XQueryPointer(queryDisplay_, DefaultRootWindow(queryDisplay_), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  x = rootX;
  y = rootY;
}

void ServerPointer::MoveTo(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  if (!display_) return;
  ClampToScreen(display_, x, y);
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

unsigned int ServerPointer::PrimaryButton() {
  // Every client gets MappingNotify unasked; this connection reads no other
  // events, so whatever is queued can go.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify && event.xmapping.request == MappingPointer) primaryButton_ = 0;
  }
  if (primaryButton_ != 0) return primaryButton_;
  unsigned char map[256];
  const int buttons = XGetPointerMapping(display_, map, sizeof map);
  primaryButton_ = Button1;
  for (int physical = 0; physical < buttons; ++physical) {
    if (map[physical] == Button1) {
      primaryButton_ = static_cast<unsigned int>(physical + 1);
      break;
    }
  }
  return primaryButton_;
}

bool ServerPointer::ClickAt(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  if (!display_ || !haveXTest_) return false;
  ClampToScreen(display_, x, y);
  const unsigned int button = PrimaryButton();
  // The server handles one client's requests in order, and XTest queues the
  // motion ahead of the press: no wait for the server is needed in between.
  // One wait at the end costs one round trip at the moment instead of two.
  if (!XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime)) return false;
  const bool pressed = XTestFakeButtonEvent(display_, button, True, CurrentTime);
  const bool released = pressed && XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
  return released;
}
