// Global hotkeys as passive key grabs on the root window, on a connection of
// their own. Presses arrive as events on that connection: the owner watches
// Fd() and calls ReadPresses when it is readable (and once after each Grab,
// which may have read events into Xlib's queue while waiting for its reply).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class GlobalHotkeys {
 public:
  // Opens the connection; Fd() is -1 when no X server could be reached.
  GlobalHotkeys();
  ~GlobalHotkeys();
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

  // Grabs keysym with exactly the modifier mask, also with CapsLock and/or
  // NumLock on. False when another client holds any of those combinations
  // (then none is kept), when this object already holds it, or when the
  // keysym has no key on this keyboard. Presses report id.
  bool Grab(unsigned long keysym, unsigned int modifierMask, int32_t id);

  int Fd() const;

  // Takes every event waiting on the connection and returns the identifiers
  // of the grabbed presses among them, in order; a held key counts once, its
  // auto-repeat is dropped.
  std::vector<int32_t> ReadPresses();

 private:
  struct Entry {
    unsigned int keycode;
    unsigned int mask;
    int32_t id;
  };
  unsigned int LockVariants() const;
  bool IsRepeatRelease(const XEvent& release);

  std::mutex mutex_;
  Display* display_ = nullptr;
  unsigned int numLockMask_ = 0;
  std::vector<Entry> entries_;
  bool detectableRepeat_ = false;
  // Keys whose press came and whose release has not, with the server time of
  // their latest press or repeat.
  std::map<unsigned int, unsigned long> held_;
};
