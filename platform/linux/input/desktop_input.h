// The desktop's input as the Linux program needs it: read the pointer, put it,
// click at a point, hold global hotkeys. One backend per kind of desktop
// (X11, the wlroots virtual pointer, the RemoteDesktop portal), chosen when
// the program starts (see open_input.h); the window part never asks which.
//
// Points are in desktop pixels: the X root window, or the compositor's
// layout of all outputs on Wayland. Any thread may call any method.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A key the program will hold for the whole desktop, made known before the
// window asks for it (see DesktopInput::PlanHotkeys).
struct PlannedHotkey {
  unsigned long keysym = 0;
  // X modifier mask, as GrabHotkey takes it.
  unsigned int modifierMask = 0;
  // Stable across versions ("capture"): a desktop may keep the user's own
  // choice of key under it.
  std::string name;
  // What the key does, in English, for the desktop's settings.
  std::string description;
};

class DesktopInput {
 public:
  DesktopInput() = default;
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;
  virtual ~DesktopInput() = default;

  // Short name for messages ("x11", "wlroots", "portal").
  virtual const char* Name() const = 0;

  // Finishes opening where that needs the application's event loop (the
  // portal waits for the user's approval): called once on the user-interface
  // thread, after the application exists and before the window. False with
  // one sentence in whyNot when the input cannot be had after all. Backends
  // that are complete when opened keep this default.
  virtual bool FinishOpening(std::string& whyNot) {
    (void)whyNot;
    return true;
  }
  // Where the desktop can take the input away for good (the portal's
  // session ends), ended is called once, on the user-interface thread, with a
  // sentence for the window title; every click is refused from then on.
  // Backends whose input lasts as long as the display keep this default and
  // never call it.
  virtual void WhenEnded(std::function<void(const std::string& why)> ended) { (void)ended; }

  // Whether this desktop lets the program read the pointer at all.
  virtual bool CanReadPointer() const = 0;
  // The pointer's place, from one reading; false when it cannot be had
  // (then x and y are left alone).
  virtual bool ReadPointer(int32_t& x, int32_t& y) = 0;
  // Where readings of the pointer come late and by themselves (the portal's
  // screen casts report it tens of milliseconds after it moved, and only when
  // it moves), how many have come so far: a capture waits for them to settle
  // (see settling_capture.h). None where a reading is current when taken.
  virtual std::optional<uint64_t> LateReadings() const { return std::nullopt; }
  // Holds or lets go the desktop's reports of the pointer's moves (see
  // DesktopServices::HoldPointerReports). Backends whose readings cost the
  // desktop nothing per move keep this default.
  virtual void HoldPointerReports(bool held) { (void)held; }
  // Puts the pointer at the point; false when that was refused.
  virtual bool MovePointer(int32_t x, int32_t y) = 0;
  // One click of the primary button at the point: move, press, release, in
  // that order and with nothing of another thread between them; false when
  // the desktop refused it or the point lies outside the desktop.
  virtual bool ClickAt(int32_t x, int32_t y) = 0;
  // Readies the calling thread, before a wait, for clicks it will make at a
  // moment: what the click's way first touches on a new thread is touched now
  // (see DesktopServices::PrepareThreadForClicks). Backends whose clicks cost
  // a new thread nothing more keep this default.
  virtual void PrepareThread() {}
  // The calling thread's next ClickAt is to be at the point: the click's
  // messages are made now, before the wait for its moment (see
  // DesktopServices::PrepareClickAt). Backends whose click is as quick made
  // at once keep this default.
  virtual void PrepareClickAt(int32_t x, int32_t y) {
    (void)x;
    (void)y;
  }

  // Tells, before FinishOpening, which keys the program will later ask
  // GrabHotkey for: a desktop that binds keys once per session, with the
  // user's consent, needs the whole list when the session is made. Backends
  // that grab each key when asked keep this default.
  virtual void PlanHotkeys(const std::vector<PlannedHotkey>& keys) { (void)keys; }
  // Whether keys can be held for the whole desktop. Where they cannot, the
  // user binds keys to the action commands in the desktop's own settings.
  virtual bool HasGlobalHotkeys() const = 0;
  // Holds keysym with exactly the modifier mask (X masks; lock keys
  // ignored); presses report id. False when the key cannot be had (where
  // keys were bound in advance, also when it was not among those planned).
  virtual bool GrabHotkey(unsigned long keysym, unsigned int modifierMask, int32_t id) = 0;
  // A descriptor that becomes readable when presses may be waiting, or -1.
  virtual int HotkeyFd() const = 0;
  // The identifiers of the presses waiting, in order.
  virtual std::vector<int32_t> ReadHotkeyPresses() = 0;
};
