#include "platform/click_stamps.h"

// The program's own build: a click costs nothing more than itself.
ClickStamp::ClickStamp() = default;
ClickStamp::~ClickStamp() = default;
