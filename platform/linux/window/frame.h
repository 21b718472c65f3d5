// The frame a window manager draws around a top-level window. The window must
// be 440 x 287 outside, frame included, so the client size depends on it.
#pragma once

#include <chrono>
#include <optional>

typedef struct _XDisplay Display;

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// _NET_FRAME_EXTENTS of the window, if set.
std::optional<FrameExtents> ReadFrameExtents(Display* display, unsigned long window);

// The frame the window will get, asked for before it is mapped
// (_NET_REQUEST_FRAME_EXTENTS). No window manager: no frame. A manager that
// does not answer within the wait: nothing, and the caller corrects the size
// once the property appears.
std::optional<FrameExtents> PredictFrameExtents(Display* display, unsigned long window,
                                                std::chrono::milliseconds wait);

// The atom of _NET_FRAME_EXTENTS, to recognise its change notifications.
unsigned long FrameExtentsAtom(Display* display);

struct FrameCorner {
  int x = 0;
  int y = 0;
  bool operator==(const FrameCorner&) const = default;
};

// Where the top-left corner of the window's frame is on the screen now, taken
// from the server: where the client is, less the frame's left and top edges.
// Nothing for a window that is gone.
std::optional<FrameCorner> CurrentFrameCorner(Display* display, unsigned long window,
                                              const FrameExtents& frame);

// How far from the frame's top-left corner a configure request must put the
// client for a window manager to put the frame's corner there, for the
// window's gravity (an X gravity constant; north-west for unknown ones).
struct ClientOffset {
  int x = 0;
  int y = 0;
  bool operator==(const ClientOffset&) const = default;
};
ClientOffset ClientOffsetFor(int gravity, const FrameExtents& frame);

// Asks for the frame's top-left corner to go to `to` with a configure request
// read through the gravity in the window's size hints, whatever the toolkit
// put there; without a window manager the client goes there directly.
// Nothing waits for the move to happen.
void MoveFrame(Display* display, unsigned long window, const FrameExtents& frame, FrameCorner to);
