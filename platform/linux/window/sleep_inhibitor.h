// Keeps the desktop session and the machine from going idle while asked to:
// the screen saver's inhibitor on the session bus and logind's idle and sleep
// lock on the system bus, each where the bus and the service exist.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;
  ~SleepInhibitor();

  // Takes (true) or gives back (false) both inhibitors; asking for the state
  // it is in does nothing. A missing bus or service is no error: that
  // inhibitor is then simply not held. Any thread may call it.
  void Set(bool on);

 private:
  void Acquire();
  void Release();

  std::mutex mutex_;
  bool on_ = false;
  // The screen saver's cookie, while it holds one for us, and the object
  // path that gave it, which takes it back.
  std::optional<uint32_t> cookie_;
  QString cookiePath_;
  // logind keeps the lock while this descriptor is open.
  QDBusUnixFileDescriptor logindLock_;
};
