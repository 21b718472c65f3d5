#include "platform/win32/click_stamps.h"

ClickStamp::ClickStamp() = default;
ClickStamp::~ClickStamp() = default;
