// Which control event reaches which handler. The bindings report every event
// they see here, on the user-interface thread; events without a handler are
// ignored.
#pragma once

#include <cstdint>

#include "platform/controls.h"

class DesktopServices;

enum class ControlEvent {
  Created,             // `窗口`: all controls exist, the window is not yet shown
  LeftButtonPressed,   // picture box
  LeftButtonReleased,  // picture box (while captured, wherever the pointer is)
  Notification,        // label: (arg1, arg2) from a hotkey press
  Click,               // push button
  TimerTick,           // timer
  Changed,             // list box: its text changed, by the user or the program
  Ending,              // `窗口`: the program ends, the controls still hold their
                       // texts; arg1 is one of EndingCause
};

// Why the program ends (arg1 of ControlEvent::Ending).
enum EndingCause : int32_t {
  kEndedByUser = 0,     // Esc or the window's close button: the user looks on
  kEndedBySession = 1,  // logout, shutdown or a polite kill: nobody looks on
};

// Runs the handler of (control, event) to completion; returns false when the
// pair has no handler.
bool DispatchControlEvent(DesktopServices& desktop, Control control, ControlEvent event,
                          int32_t arg1 = 0, int32_t arg2 = 0);

// The program's keys, for a press that comes other than as the notification
// of a registered hotkey: an action command stands in for the key, whether
// or not the key itself could be held.
enum class KeyAction { Capture, Arm };
// Does what a press of the key does, to completion.
void DispatchKeyAction(DesktopServices& desktop, KeyAction key);
