// The time left before a scheduled run, as days, hours, minutes and seconds.
#pragma once

#include <cstdint>

#include "convert/text.h"

// "d天h小时m分s秒" with the letters replaced by the parts of seconds; every
// non-zero part carries the sign of seconds.
Text CountdownText(int32_t seconds);
