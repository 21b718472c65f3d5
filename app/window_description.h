// The main window and its controls as data: kind, place, size, initial text,
// colours, font and flags. Both window builders (X11 and Win32) read this
// table; neither hard-codes a control.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/controls.h"

enum class ControlKind {
  PushButton,
  SingleLineEdit,
  MultiLineEdit,
  Label,
  TransparentLabel,
  GroupBox,
  DateTimePicker,
  Timer,
  PictureBox,
};

enum class TextAlign { Left, Centre };

// 0xRRGGBB
using Colour = uint32_t;
inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kRed = 0xFF0000;
inline constexpr Colour kMagenta = 0xFF00FF;

struct FontSpec {
  // 0: the system's default GUI font; otherwise the character height in
  // pixels (a negative lfHeight on Windows, a pixel size in Qt).
  int pixelHeight = 0;
  // Face name as GBK bytes, or nullptr for the system's choice.
  const char* face = nullptr;
  int weight = 400;
};

struct ControlSpec {
  Control name;
  ControlKind kind;
  // Place relative to the parent's client area: the window, or `分组框1` for
  // the list box.
  Control parent;
  int left, top, width, height;
  // GBK bytes.
  const char* initialText;
  Colour textColour;
  TextAlign align;
  FontSpec font;
  bool takesFocus;
};

struct WindowSpec {
  const char* title;  // GBK bytes
  int outerWidth;
  int outerHeight;
  const char* datePickerFormat;  // set when the window has been created
  // 0: the outer size is fixed and the client gets what the frame leaves.
  // Otherwise the client area is this high and the frame grows around it.
  int clientHeight = 0;

  // The outer height for a frame whose top and bottom edges add up to
  // frameHeight.
  int OuterHeight(int frameHeight) const { return clientHeight > 0 ? clientHeight + frameHeight : outerHeight; }
};

// Which of the window's optional parts are shown. Chosen once at start-up,
// before the window is built; the default is the plain window.
struct WindowLayout {
  // The client area is tall enough for the whole lower row (the picker, the
  // advance, arming and stopping, the countdown).
  bool showLowerRow = false;
  // The clock-offset label, in a row of its own below the lower row.
  bool showClockOffset = false;
};
void UseWindowLayout(WindowLayout layout);

const WindowSpec& MainWindowSpec();

// The controls in creation order (the timer included, which is never shown);
// the clock-offset label only when the layout shows it.
std::span<const ControlSpec> ControlTable();

// The entry of one control.
const ControlSpec& ControlSpecOf(Control control);
