// The pointer's place as the screen casts report it: each monitor's stream
// carries the pointer in its cursor metadata (the session asked for cursor
// mode "metadata"), in that stream's pixels, a few tens of milliseconds late.
// Only the metadata is used; the pictures are not looked at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/input/portal/streams.h"
#include "platform/linux/input/reported_pointer.h"

// Follows the streams through the PipeWire remote behind fd (taken over,
// also on failure); null with the reason in whyNot when PipeWire cannot be
// used.
std::unique_ptr<ReportedPointer> FollowPortalCursor(int fd, const std::vector<PortalStream>& streams,
                                                 std::string& whyNot);
