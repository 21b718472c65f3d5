// A session-bus connection of the program's own, through libdbus, for the
// RemoteDesktop session. QtDBus serves its connections from a thread of its
// own, so a blocking call made elsewhere is handed to that thread and its
// reply handed back: each of a click's three calls paid for two hand-overs.
// On this connection the clicking thread writes each call and reads its reply
// itself. The portal takes a session's calls only from the connection that
// made it, so the whole session lives here.
//
// Calls may be made from any thread. Signals are read and handled on the
// thread that opened the connection (the window's), from its event loop.
#pragma once

#include <dbus/dbus.h>

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A call's outcome: the reply, or the error's name and text.
struct Reply {
  Message message;
  std::string errorName;
  std::string errorMessage;
  explicit operator bool() const { return message != nullptr; }
  // The error's text, or its name where it has none.
  std::string Error() const { return errorMessage.empty() ? errorName : errorMessage; }
};

// A method call of the portal's object.
Message PortalCall(const char* interface, const char* method);

class PortalConnection {
 public:
  // None, with a phrase saying why, where the session bus cannot be reached.
  static std::unique_ptr<PortalConnection> Open(std::string& whyNot);
  ~PortalConnection();
  PortalConnection(const PortalConnection&) = delete;
  PortalConnection& operator=(const PortalConnection&) = delete;

  // The name the bus gave this connection, as ":1.42".
  const std::string& UniqueName() const { return uniqueName_; }

  // Sends call and waits up to timeoutMs for its answer; from any thread.
  Reply Call(const Message& call, int timeoutMs);

  // Holds the connection for a run of calls from one thread, such as a
  // click's three: the opening thread stands aside once, at the first reply
  // it sees, and takes up reading again once, after the last, where a call at
  // a time woke it twice for each.
  class CallRun {
   public:
    explicit CallRun(PortalConnection& connection);
    ~CallRun();
    CallRun(const CallRun&) = delete;
    CallRun& operator=(const CallRun&) = delete;
    Reply Call(const Message& call, int timeoutMs);

   private:
    PortalConnection& connection_;
    std::unique_lock<std::mutex> reading_;
  };
  // Sends call without waiting for, or wanting, an answer.
  void Send(const Message& call);

  // Calls handled(signal), on the opening thread, for each signal of
  // interface.member from sender at path (any path where path is empty; for
  // a rule on the first argument, arg0), until Unlisten(id). 0 where the bus
  // refused the rule.
  using SignalHandler = std::function<void(DBusMessage*)>;
  int Listen(const std::string& sender, const std::string& path, const std::string& interface,
             const std::string& member, const std::string& arg0, SignalHandler handled);
  void Unlisten(int id);
  // Calls gone(), on the opening thread, when name loses its owner (the
  // service left the bus), until Unlisten(id). 0 where the bus refused.
  int WhenNameGone(const std::string& name, std::function<void()> gone);

  // Called once, on the opening thread, when the connection to the bus is
  // lost.
  void WhenLost(std::function<void()> lost) { lost_ = std::move(lost); }

 private:
  explicit PortalConnection(DBusConnection* connection);
  static DBusHandlerResult Filter(DBusConnection*, DBusMessage* message, void* self);
  void ReadAvailable();
  void DispatchQueued();

  struct Listener {
    std::string rule;
    // The unique name of the connection the signal must come from.
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
    SignalHandler handled;
  };

  DBusConnection* connection_;
  std::string uniqueName_;
  // Lives on the opening thread: where queued dispatches are handed.
  QObject home_;
  std::unique_ptr<QSocketNotifier> readable_;
  // Held by whoever reads the connection; the opening thread does not read
  // while a call on another thread waits for its reply (that thread reads
  // it), so that the reply is not taken from under it.
  std::mutex reading_;
  // Set while the opening thread has stopped reading for such a call.
  std::atomic<bool> paused_{false};
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  std::function<void()> lost_;
};
