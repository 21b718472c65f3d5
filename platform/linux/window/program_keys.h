// The keys the program holds for the whole desktop. The logic registers them
// once the window exists; the start-up names them to the desktop input
// before that, for desktops that bind keys once per session.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/input/desktop_input.h"
#include "platform/linux/window/key_codes.h"

struct ProgramKey {
  // As the logic registers it: the other system's virtual-key code and the
  // logic's modifier number.
  int32_t keyCode;
  int32_t modifiers;
  const char* name;
  const char* description;
};

// F1 and F2 as the logic registers them; the action commands --capture and
// --arm stand for them. (The logic's header is not included: its texts are in
// another encoding than the binding's.)
inline constexpr ProgramKey kCaptureKey{0x70, 0, "capture", "Add the pointer's place to clickreplay's list"};
inline constexpr ProgramKey kArmKey{0x71, 0, "arm", "Arm clickreplay's schedule"};
inline constexpr std::array<ProgramKey, 2> kProgramKeys{kCaptureKey, kArmKey};

// The program's keys as the desktop input takes them.
inline std::vector<PlannedHotkey> PlannedProgramHotkeys() {
  std::vector<PlannedHotkey> planned;
  for (const ProgramKey& key : kProgramKeys) {
    const auto keysym = KeysymOfVirtualKey(key.keyCode);
    const auto mask = ModifierMaskOf(key.modifiers);
    if (keysym && mask) planned.push_back({*keysym, *mask, key.name, key.description});
  }
  return planned;
}
