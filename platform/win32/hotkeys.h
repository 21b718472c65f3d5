// Global hotkeys: registration on the main window and the delivery of each
// press to one label as a private message.
#pragma once

#include <windows.h>

#include <cstdint>

// The message a hotkey press sends to the notification target:
// wParam the identifier, lParam 0.
inline constexpr UINT kHotkeyNotification = 0x8075;

// The hotkey identifiers are 33000 + n for the n-th registration.
inline constexpr int32_t kFirstHotkeyId = 33001;

// Modifier numbers of the logic (1 Ctrl, 2 Shift, 4 Alt and their sums up to
// 6) as MOD_* flags, other values unchanged, always with MOD_NOREPEAT.
UINT TranslateHotkeyModifiers(int32_t modifiers);

// Registers the key on the window and returns its identifier, or 0 when the
// system refuses it (the identifier is used up all the same). The label given
// at the latest registration receives kHotkeyNotification for every key. The
// first registration replaces the window's procedure by one that forwards
// WM_HOTKEY; the registry lasts as long as the process. User-interface
// thread only.
int32_t RegisterGlobalHotkey(HWND window, HWND label, int32_t modifiers, int32_t keyCode);
