#include "platform/linux/window/key_codes.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

// The other system's modifier bits.
constexpr int32_t kModAlt = 0x1;
constexpr int32_t kModControl = 0x2;
constexpr int32_t kModShift = 0x4;
constexpr int32_t kModWin = 0x8;
// Asks for no auto-repeat; X has no such grab, so it is accepted and ignored.
constexpr int32_t kModNoRepeat = 0x4000;

struct KeyPair {
  int32_t vk;
  unsigned long keysym;
};

constexpr KeyPair kNamedKeys[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab},    {0x0D, XK_Return}, {0x13, XK_Pause},
    {0x14, XK_Caps_Lock}, {0x1B, XK_Escape}, {0x20, XK_space},  {0x21, XK_Prior},
    {0x22, XK_Next},      {0x23, XK_End},    {0x24, XK_Home},   {0x25, XK_Left},
    {0x26, XK_Up},        {0x27, XK_Right},  {0x28, XK_Down},   {0x2C, XK_Print},
    {0x2D, XK_Insert},    {0x2E, XK_Delete}, {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
    {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},  {0x91, XK_Scroll_Lock},
};

}  // namespace

std::optional<unsigned long> KeysymOfVirtualKey(int32_t keyCode) {
  if (keyCode >= 0x70 && keyCode <= 0x87) return XK_F1 + static_cast<unsigned long>(keyCode - 0x70);
  if (keyCode >= 'A' && keyCode <= 'Z') return XK_a + static_cast<unsigned long>(keyCode - 'A');
  if (keyCode >= '0' && keyCode <= '9') return XK_0 + static_cast<unsigned long>(keyCode - '0');
  if (keyCode >= 0x60 && keyCode <= 0x69) return XK_KP_0 + static_cast<unsigned long>(keyCode - 0x60);
  for (const KeyPair& k : kNamedKeys) {
    if (k.vk == keyCode) return k.keysym;
  }
  return std::nullopt;
}

std::optional<unsigned int> ModifierMaskOf(int32_t modifiers) {
  int32_t bits = modifiers;
  switch (modifiers) {
    case 0: bits = 0; break;
    case 1: bits = kModControl; break;
    case 2: bits = kModShift; break;
    case 3: bits = kModControl | kModShift; break;
    case 4: bits = kModAlt; break;
    case 5: bits = kModControl | kModAlt; break;
    case 6: bits = kModShift | kModAlt; break;
    default: break;
  }
  if (bits & ~(kModAlt | kModControl | kModShift | kModWin | kModNoRepeat)) return std::nullopt;
  unsigned int mask = 0;
  if (bits & kModAlt) mask |= Mod1Mask;
  if (bits & kModControl) mask |= ControlMask;
  if (bits & kModShift) mask |= ShiftMask;
  if (bits & kModWin) mask |= Mod4Mask;
  return mask;
}
