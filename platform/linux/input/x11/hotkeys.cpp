#include "platform/linux/input/x11/hotkeys.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <atomic>

namespace {

// Longer than any auto-repeat delay or interval (the default delay is 660 ms).
constexpr unsigned long kRepeatGapMs = 2000;

// X reports a refused grab asynchronously through the process-wide error
// handler. While a grab is checked, errors of our connection are counted
// here; everything else goes to the handler that was installed before (Qt's).
std::mutex trapMutex;
Display* trapDisplay = nullptr;
std::atomic<int> trapErrors{0};
XErrorHandler previousHandler = nullptr;

int TrapHandler(Display* display, XErrorEvent* error) {
  if (display == trapDisplay) {
    trapErrors.fetch_add(1);
    return 0;
  }
  return previousHandler ? previousHandler(display, error) : 0;
}

unsigned int FindNumLockMask(Display* display) {
  unsigned int mask = 0;
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map && numLock != 0) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

}  // namespace

GlobalHotkeys::GlobalHotkeys() : display_(XOpenDisplay(nullptr)) {
  numLockMask_ = display_ ? FindNumLockMask(display_) : Mod2Mask;
  // A held key repeats as presses alone, without a release before each, so
  // a press of a key already down is a repeat. Servers without the feature
  // send release-press pairs, which ReadPresses recognises as well.
  if (display_) {
    Bool supported = False;
    detectableRepeat_ = XkbSetDetectableAutoRepeat(display_, True, &supported) && supported;
  }
}

GlobalHotkeys::~GlobalHotkeys() {
  if (display_) XCloseDisplay(display_);
}

int GlobalHotkeys::Fd() const { return display_ ? ConnectionNumber(display_) : -1; }

unsigned int GlobalHotkeys::LockVariants() const { return LockMask | numLockMask_; }

bool GlobalHotkeys::Grab(unsigned long keysym, unsigned int modifierMask, int32_t id) {
  std::lock_guard lock(mutex_);
  if (!display_) return false;
  const unsigned int keycode = XKeysymToKeycode(display_, keysym);
  if (keycode == 0) return false;
  for (const Entry& e : entries_) {
    if (e.keycode == keycode && e.mask == modifierMask) return false;
  }
  const Window root = DefaultRootWindow(display_);
  const unsigned int variants[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};

  int errors;
  {
    std::lock_guard trap(trapMutex);
    XSync(display_, False);
    trapDisplay = display_;
    trapErrors = 0;
    previousHandler = XSetErrorHandler(TrapHandler);
    for (unsigned int extra : variants) {
      XGrabKey(display_, static_cast<int>(keycode), modifierMask | extra, root, False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    trapDisplay = nullptr;
    errors = trapErrors.load();
  }
  if (errors != 0) {
    // Some combinations may have been ours; give them back so the key stays
    // wholly with the client that holds it.
    for (unsigned int extra : variants) {
      XUngrabKey(display_, static_cast<int>(keycode), modifierMask | extra, root);
    }
    XSync(display_, False);
    return false;
  }
  entries_.push_back({keycode, modifierMask, id});
  return true;
}

// Without detectable auto-repeat, each repeat is a release and a press of the
// same key with the same time stamp, back to back. Such a release leaves the
// key held, so the press after it reads as a repeat like any other. (A real
// release and a new press can share a time stamp too, so this guess is made
// only where the server cannot tell repeats apart.)
bool GlobalHotkeys::IsRepeatRelease(const XEvent& release) {
  if (detectableRepeat_ || XEventsQueued(display_, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(display_, &next);
  return next.type == KeyPress && next.xkey.keycode == release.xkey.keycode && next.xkey.time == release.xkey.time;
}

std::vector<int32_t> GlobalHotkeys::ReadPresses() {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> ids;
  if (!display_) return ids;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    const unsigned int keycode = event.xkey.keycode;
    if (event.type == KeyRelease) {
      if (!IsRepeatRelease(event)) held_.erase(keycode);
      continue;
    }
    if (event.type != KeyPress) continue;
    // A hotkey acts once per press, however long the key is held. A press
    // long after the key's last one is a new press whose release this
    // connection never saw (taken by another client's keyboard grab, say);
    // repeats follow each other far more closely.
    const auto [last, isNew] = held_.try_emplace(keycode, event.xkey.time);
    const bool repeat = !isNew && event.xkey.time - last->second < kRepeatGapMs;
    last->second = event.xkey.time;
    if (repeat) continue;
    const unsigned int state = event.xkey.state & ~LockVariants() & 0xFF;
    for (const Entry& e : entries_) {
      if (e.keycode == keycode && e.mask == state) ids.push_back(e.id);
    }
  }
  return ids;
}
