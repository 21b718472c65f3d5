#include "app/window_description.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr FontSpec kGuiFont{};
constexpr FontSpec Sized(int pixels) { return FontSpec{pixels, nullptr, 400}; }

const WindowSpec kWindow{" Vantri  Olmsquay", 440, 287, "yyyy-MM-dd HH:mm:ss"};
WindowSpec window = kWindow;
bool showClockOffset = false;

using K = ControlKind;
using A = TextAlign;
using C = Control;

// The six entries with a top at 262 or more lie below the visible client area
// of a 287 px high frame; they exist and work all the same.
const std::array<ControlSpec, kControlCount - 1> kControls{{
    {C::按钮4, K::PushButton, C::窗口, 288, 296, 72, 24, "停   止", kBlack, A::Centre, kGuiFont, true},
    {C::倒计时, K::SingleLineEdit, C::窗口, 8, 296, 162, 21, "", kMagenta, A::Centre, Sized(12), true},
    {C::标签15, K::Label, C::窗口, 178, 262, 40, 24, "提前：", kBlack, A::Left, kGuiFont, false},
    {C::提前1, K::SingleLineEdit, C::窗口, 220, 265, 35, 20, "100", kBlack, A::Centre, kGuiFont, true},
    {C::定时下单, K::Timer, C::窗口, 368, 176, 26, 26, "", kBlack, A::Left, kGuiFont, false},
    {C::按钮3, K::PushButton, C::窗口, 288, 264, 72, 24, "开启定时", kBlack, A::Centre, kGuiFont, true},
    {C::日期框2, K::DateTimePicker, C::窗口, 8, 264, 157, 20, "", kBlack, A::Left, kGuiFont, true},
    {C::标签4, K::Label, C::窗口, 326, 224, 42, 24, "延时：", kRed, A::Left, Sized(16), false},
    {C::延时, K::SingleLineEdit, C::窗口, 372, 224, 48, 24, "280", kBlack, A::Centre, Sized(14), true},
    {C::标签_句柄1, K::TransparentLabel, C::窗口, 55, 4, 105, 24, "拖动准星获取坐标", kRed, A::Left,
     FontSpec{12, "微软雅黑", 400}, false},
    {C::按钮2, K::PushButton, C::窗口, 328, 72, 88, 40, "执  行", kBlack, A::Centre, kGuiFont, true},
    {C::图片框_捕获, K::PictureBox, C::窗口, 7, 10, 30, 30, "", kBlack, A::Centre, kGuiFont, false},
    {C::标签3, K::Label, C::窗口, 55, 34, 265, 15, "按下F1 获取坐标    按下F2  执行脚本", kRed, A::Left,
     kGuiFont, false},
    {C::标签2, K::Label, C::窗口, 162, 4, 64, 24, "当前坐标：", kRed, A::Left, Sized(12), false},
    {C::编辑框3, K::MultiLineEdit, C::分组框1, 8, 16, 296, 176, "", kBlack, A::Left, kGuiFont, true},
    {C::分组框1, K::GroupBox, C::窗口, 7, 57, 312, 200, "坐标", kBlack, A::Left, kGuiFont, false},
    {C::标签1, K::Label, C::窗口, 228, 4, 86, 24, "标签", kRed, A::Left, kGuiFont, false},
    {C::按钮1, K::PushButton, C::窗口, 328, 160, 88, 40, "清  空", kBlack, A::Centre, kGuiFont, true},
    // Last, so that the table without it is the plain window's. Its own row
    // under the lower row: the offset and the server's name need the width.
    {C::标签_时钟偏差, K::Label, C::窗口, 8, 324, 418, 20, "", kBlack, A::Left, kGuiFont, false},
}};

// The lowest edge of the controls placed in the window.
int LowestEdge(std::span<const ControlSpec> controls) {
  int lowest = 0;
  for (const ControlSpec& entry : controls) {
    if (entry.kind != K::Timer && entry.parent == C::窗口) lowest = std::max(lowest, entry.top + entry.height);
  }
  return lowest;
}

}  // namespace

void UseWindowLayout(WindowLayout layout) {
  showClockOffset = layout.showClockOffset;
  window = kWindow;
  // Exactly as high as the lowest control needs, nothing else moves.
  if (layout.showLowerRow || layout.showClockOffset) window.clientHeight = LowestEdge(ControlTable());
}

const WindowSpec& MainWindowSpec() { return window; }

std::span<const ControlSpec> ControlTable() {
  return std::span<const ControlSpec>(kControls).first(showClockOffset ? kControls.size() : kControls.size() - 1);
}

const ControlSpec& ControlSpecOf(Control control) {
  for (const ControlSpec& entry : kControls) {
    if (entry.name == control) return entry;
  }
  throw std::out_of_range("not a control of the main window");
}
