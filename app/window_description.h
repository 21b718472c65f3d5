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
};

const WindowSpec& MainWindowSpec();

// The controls in creation order (the timer included, which is never shown).
std::span<const ControlSpec> ControlTable();

// The entry of one control.
const ControlSpec& ControlSpecOf(Control control);
