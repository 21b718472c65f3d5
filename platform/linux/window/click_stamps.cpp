#include "platform/linux/window/click_stamps.h"

ClickStamp::ClickStamp() = default;
ClickStamp::~ClickStamp() = default;
