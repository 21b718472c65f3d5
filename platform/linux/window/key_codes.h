// Global hotkeys are asked for with the other system's virtual-key codes and
// modifier numbers; X grabs want keysyms and modifier masks.
#pragma once

#include <cstdint>
#include <optional>

// The keysym of a virtual-key code (F1-F24, letters, digits and the common
// editing and navigation keys), or nothing for a code without one here.
std::optional<unsigned long> KeysymOfVirtualKey(int32_t keyCode);

// The logic's modifier number (0 none, 1 Ctrl, 2 Shift, 3 Ctrl+Shift, 4 Alt,
// 5 Ctrl+Alt, 6 Shift+Alt; any other value is taken as the other system's
// modifier bits) as an X modifier mask, or nothing when it holds bits that
// have no X counterpart.
std::optional<unsigned int> ModifierMaskOf(int32_t modifiers);
