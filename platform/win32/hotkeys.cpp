#include "platform/win32/hotkeys.h"

namespace {

struct HotkeyRegistry {
  int32_t count = 0;
  int32_t lastId = 0;
  HWND target = nullptr;
  WNDPROC previousProc = nullptr;
};

HotkeyRegistry registry;

LRESULT CALLBACK HotkeyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HOTKEY) {
    for (int32_t id = kFirstHotkeyId; id <= registry.lastId; ++id) {
      if (static_cast<WPARAM>(id) == wParam) {
        SendMessageW(registry.target, kHotkeyNotification, wParam, 0);
      }
    }
  }
  return CallWindowProcW(registry.previousProc, window, message, wParam, lParam);
}

UINT ModifierFlags(int32_t modifiers) {
  switch (modifiers) {
    case 0: return 0;
    case 1: return MOD_CONTROL;
    case 2: return MOD_SHIFT;
    case 3: return MOD_CONTROL | MOD_SHIFT;
    case 4: return MOD_ALT;
    case 5: return MOD_CONTROL | MOD_ALT;
    case 6: return MOD_SHIFT | MOD_ALT;
    default: return static_cast<UINT>(modifiers);
  }
}

}  // namespace

// A hotkey acts once per press: the system's auto-repeat of a held key would
// otherwise arm or capture twenty times a second.
UINT TranslateHotkeyModifiers(int32_t modifiers) { return ModifierFlags(modifiers) | MOD_NOREPEAT; }

int32_t RegisterGlobalHotkey(HWND window, HWND label, int32_t modifiers, int32_t keyCode) {
  registry.target = label;
  UINT flags = TranslateHotkeyModifiers(modifiers);
  if (registry.previousProc == nullptr) {
    registry.previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HotkeyWindowProc)));
  }
  registry.count += 1;
  const int32_t id = 33000 + registry.count;
  registry.lastId = id;
  return RegisterHotKey(window, id, flags, static_cast<UINT>(keyCode)) ? id : 0;
}
