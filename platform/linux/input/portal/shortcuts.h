// Keys held for the whole desktop through the portal's GlobalShortcuts: one
// session, made once and kept while the program runs, binds every planned key
// (some desktops bind only what the session was created with), and the
// desktop reports each press with the portal's Activated signal.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/input/desktop_input.h"
#include "platform/linux/input/portal/request.h"

inline const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class ShortcutsCatcher;

class PortalShortcuts {
 public:
  explicit PortalShortcuts(QDBusConnection bus);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Whether the portal offers GlobalShortcuts. False with whyNot empty where
  // it simply does not; with a phrase in whyNot when asking failed.
  bool Offered(std::string& whyNot);

  // Makes the session and asks the desktop to bind keys, without waiting
  // for the answer: the desktop may ask the user first, who may take minutes
  // over it. done is called once, on this thread, with an empty whyNot once
  // the keys are held, else with a phrase saying why not (to follow a colon:
  // no capital, no full stop); the session is then closed again. From the
  // call on, Grab takes the planned keys, which report presses once bound.
  void Bind(const std::vector<PlannedHotkey>& keys, std::function<void(const std::string& whyNot)> done);
  // After Bind, the planned keys the desktop said it did not bind (their
  // names); presses of them never come.
  std::vector<std::string> Unbound() const;

  // Bound or still being bound, and the desktop has not ended the session
  // since: keys may be grabbed.
  bool Claimed() const;
  // When the desktop ends the session later, ended is called once, on the
  // thread that made this object.
  void WhenEnded(std::function<void()> ended);

  // Presses of the planned key keysym with mask report id from now on. False
  // when it was not planned, is taken already, or nothing is held.
  bool Grab(unsigned long keysym, unsigned int mask, int32_t id);
  // Readable while presses wait; -1 before Bind and where Bind could not
  // make it.
  int Fd() const;
  // The identifiers of the presses waiting, in order.
  std::vector<int32_t> ReadPresses();

 private:
  void TakeBinding(const PortalResponse& response);
  // Gives up binding and tells why.
  void Refuse(const std::string& whyNot);
  void Activated(const QString& session, const QString& shortcut);
  void Closed();
  bool WatchSession(const QString& path);
  void Abandon();

  QDBusConnection bus_;
  std::unique_ptr<ShortcutsCatcher> catcher_;
  std::function<void()> ended_;
  std::function<void(const std::string&)> done_;
  int fd_ = -1;
  // Where binding has got to: the keys are held while it is under way too.
  enum class Binding { kNone, kAsked, kBound };
  std::atomic<Binding> binding_{Binding::kNone};
  std::atomic<bool> closed_{false};
  std::vector<std::string> unbound_;
  mutable std::mutex mutex_;
  QString session_;
  std::vector<PlannedHotkey> keys_;
  // A planned key's name and the id its presses report (0 until grabbed).
  std::map<std::string, int32_t> ids_;
  std::vector<int32_t> pending_;
};
