// The schedule most timing tests arm: one click at (7,8) for 2023-09-10 12:00:01.
#pragma once

#include "convert/datetime.h"
#include "platform/fake/desktop.h"

inline void PickOneClickAtNoon(FakeDesktop& d) {
  d.SetPicker(MakeDateTimeValue(2023, 9, 10, 12, 0, 1));
  d.TypeText(Control::编辑框3, "[7,8,0,]\r\n");
}
