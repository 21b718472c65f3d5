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
