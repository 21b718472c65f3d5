// The pointer's place as the screen casts report it: each monitor's stream
// carries the pointer in its cursor metadata (the session asked for cursor
// mode "metadata"), in that stream's pixels, a few tens of milliseconds late.
// Only the metadata is used; the pictures are not looked at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/input/portal/streams.h"

class PortalCursor {
 public:
  virtual ~PortalCursor() = default;
  // Whether a reading has come and the streams are still flowing.
  virtual bool Readable() const = 0;
  // The latest place the pointer was reported at, in desktop pixels; false
  // when none has come yet or the streams stopped.
  virtual bool Read(int32_t& x, int32_t& y) const = 0;
  // How many readings have come, counting each, also of the same place.
  virtual uint64_t Count() const = 0;
};

// Follows the streams through the PipeWire remote behind fd (taken over,
// also on failure); null with the reason in whyNot when PipeWire cannot be
// used.
std::unique_ptr<PortalCursor> FollowPortalCursor(int fd, const std::vector<PortalStream>& streams,
                                                 std::string& whyNot);
