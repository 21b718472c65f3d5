// The main window and its controls, by their form names. `窗口` is the window
// itself; the others are listed in creation order.
#pragma once

#include <cstddef>

enum class Control : int {
  窗口,
  按钮4,
  倒计时,
  标签15,
  提前1,
  定时下单,
  按钮3,
  日期框2,
  标签4,
  延时,
  标签_句柄1,
  按钮2,
  图片框_捕获,
  标签3,
  标签2,
  编辑框3,
  分组框1,
  标签1,
  按钮1,
  // Shown only when the clock is checked against a time server.
  标签_时钟偏差,
};

inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::标签_时钟偏差) + 1;

inline constexpr std::size_t ControlIndex(Control c) { return static_cast<std::size_t>(c); }
