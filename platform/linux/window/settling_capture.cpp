#include "platform/linux/window/settling_capture.h"

bool SettlingCapture::Settled(int64_t msSinceRequest, const PointerReading& now) {
  if (now.count != last_.count) sawNew_ = true;
  if (now.have != last_.have || now.x != last_.x || now.y != last_.y) lastChangeMs_ = msSinceRequest;
  last_ = now;
  const int64_t quiet = msSinceRequest - lastChangeMs_;
  return msSinceRequest >= kLongestMs || (sawNew_ && quiet >= kQuietAfterNewMs) || quiet >= kQuietMs;
}
