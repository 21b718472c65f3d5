#include "platform/linux/window/frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace {

// A live EWMH manager keeps _NET_SUPPORTING_WM_CHECK on the root pointing at a
// window that carries the same property.
bool ManagerRunning(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) != Success ||
      !data || count != 1) {
    if (data) XFree(data);
    return false;
  }
  Window child = *reinterpret_cast<Window*>(data);
  XFree(data);
  data = nullptr;
  // The child may be gone (a manager that died): a BadWindow here would reach
  // Qt's handler, which only logs it.
  bool alive = XGetWindowProperty(display, child, check, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
               data && count == 1;
  if (data) XFree(data);
  return alive;
}

bool Supports(Display* display, const char* atomName) {
  Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom wanted = XInternAtom(display, atomName, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

unsigned long FrameExtentsAtom(Display* display) { return XInternAtom(display, "_NET_FRAME_EXTENTS", False); }

std::optional<FrameExtents> ReadFrameExtents(Display* display, unsigned long window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<FrameExtents> result;
  if (XGetWindowProperty(display, window, FrameExtentsAtom(display), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 4) {
    const long* v = reinterpret_cast<long*>(data);
    result = FrameExtents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                          static_cast<int>(v[3])};
  }
  if (data) XFree(data);
  return result;
}

std::optional<FrameExtents> PredictFrameExtents(Display* display, unsigned long window,
                                                std::chrono::milliseconds wait) {
  if (!ManagerRunning(display)) return FrameExtents{};
  if (auto known = ReadFrameExtents(display, window)) return known;
  if (!Supports(display, "_NET_REQUEST_FRAME_EXTENTS")) return std::nullopt;

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);

  // The manager answers by setting the property; the event queue of this
  // connection may belong to Qt, so look rather than wait for the event.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto extents = ReadFrameExtents(display, window)) return extents;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

std::optional<FrameCorner> CurrentFrameCorner(Display* display, unsigned long window,
                                              const FrameExtents& frame) {
  int x = 0, y = 0;
  Window child;
  // False only when the window and the root are on different screens; a
  // window that is gone gives BadWindow instead, which Qt's handler only logs.
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return FrameCorner{x - frame.left, y - frame.top};
}

ClientOffset ClientOffsetFor(int gravity, const FrameExtents& frame) {
  const int wide = frame.left + frame.right, high = frame.top + frame.bottom;
  switch (gravity) {
    case NorthGravity: return {wide / 2, 0};
    case NorthEastGravity: return {wide, 0};
    case WestGravity: return {0, high / 2};
    case CenterGravity: return {wide / 2, high / 2};
    case EastGravity: return {wide, high / 2};
    case SouthWestGravity: return {0, high};
    case SouthGravity: return {wide / 2, high};
    case SouthEastGravity: return {wide, high};
    case StaticGravity: return {frame.left, frame.top};
    default: return {0, 0};  // north-west, and anything unknown
  }
}

void MoveFrame(Display* display, unsigned long window, const FrameExtents& frame, FrameCorner to) {
  // A window manager reads the position of a configure request through the
  // window's gravity (the toolkit's choice, in WM_NORMAL_HINTS; north-west
  // when unset): the point of the frame that gravity names stays where that
  // point of the client would be without a frame.
  XSizeHints hints{};
  long supplied = 0;
  int gravity = NorthWestGravity;
  if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PWinGravity)) {
    gravity = hints.win_gravity;
  }
  const ClientOffset offset = ClientOffsetFor(gravity, frame);
  XMoveWindow(display, window, to.x + offset.x, to.y + offset.y);
  XFlush(display);
}
