#include "platform/linux/input/portal/connection.h"

#include <QMetaObject>
#include <utility>
#include <vector>

#include "platform/linux/input/portal/bus.h"

namespace {

// Frees a DBusError however the call it was given to ended.
struct BusError {
  DBusError error;
  BusError() { dbus_error_init(&error); }
  ~BusError() { dbus_error_free(&error); }
  bool IsSet() const { return dbus_error_is_set(&error); }
  std::string Name() const { return error.name ? error.name : ""; }
  std::string Text() const { return error.message ? error.message : ""; }
};

// How long the bus may take to answer a question about itself.
constexpr int kBusTimeoutMs = 5000;

constexpr char kBus[] = "org.freedesktop.DBus";

}  // namespace

Message PortalCall(const char* interface, const char* method) {
  return Message(dbus_message_new_method_call(kPortalService, kPortalPath, interface, method));
}

std::unique_ptr<PortalConnection> PortalConnection::Open(std::string& whyNot) {
  // The clicking thread and the window's share the connection.
  if (!dbus_threads_init_default()) {
    whyNot = "libdbus could not be made safe for threads";
    return nullptr;
  }
  BusError error;
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
  if (!connection) {
    whyNot = "the session bus refused a connection (" + error.Text() + ")";
    return nullptr;
  }
  // A lost bus ends the session, not the program.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  return std::unique_ptr<PortalConnection>(new PortalConnection(connection));
}

PortalConnection::PortalConnection(DBusConnection* connection)
    : connection_(connection), uniqueName_(dbus_bus_get_unique_name(connection)) {
  dbus_connection_add_filter(connection_, &PortalConnection::Filter, this, nullptr);
  // Messages that a call on another thread read past its reply wait in the
  // connection's queue; the opening thread is told to hand them out.
  dbus_connection_set_dispatch_status_function(
      connection_,
      [](DBusConnection*, DBusDispatchStatus status, void* self) {
        if (status != DBUS_DISPATCH_DATA_REMAINS) return;
        auto* connection = static_cast<PortalConnection*>(self);
        QMetaObject::invokeMethod(&connection->home_, [connection] { connection->DispatchQueued(); },
                                  Qt::QueuedConnection);
      },
      this, nullptr);
  int fd = -1;
  if (dbus_connection_get_unix_fd(connection_, &fd)) {
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, &home_, [this] { ReadAvailable(); });
  }
  // The bus's greeting may be queued already.
  QMetaObject::invokeMethod(&home_, [this] { DispatchQueued(); }, Qt::QueuedConnection);
}

PortalConnection::~PortalConnection() {
  readable_.reset();
  dbus_connection_set_dispatch_status_function(connection_, nullptr, nullptr, nullptr);
  dbus_connection_remove_filter(connection_, &PortalConnection::Filter, this);
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

Reply PortalConnection::Call(const Message& call, int timeoutMs) { return CallRun(*this).Call(call, timeoutMs); }

PortalConnection::CallRun::CallRun(PortalConnection& connection)
    : connection_(connection), reading_(connection.reading_) {}

PortalConnection::CallRun::~CallRun() {
  // Released first: the opening thread says it pauses before it tries the
  // lock, so a pause that found the lock held is seen here.
  reading_.unlock();
  // The opening thread may have stopped reading while these calls did. The
  // hand-back runs there after that thread's own pause, whichever came first.
  if (connection_.paused_.exchange(false)) {
    PortalConnection& connection = connection_;
    QMetaObject::invokeMethod(&connection.home_, [&connection] { connection.readable_->setEnabled(true); },
                              Qt::QueuedConnection);
  }
}

Reply PortalConnection::CallRun::Call(const Message& call, int timeoutMs) {
  Reply reply;
  if (!call) {
    reply.errorName = DBUS_ERROR_NO_MEMORY;
    return reply;
  }
  BusError error;
  reply.message.reset(
      dbus_connection_send_with_reply_and_block(connection_.connection_, call.get(), timeoutMs, &error.error));
  if (!reply) {
    reply.errorName = error.Name();
    reply.errorMessage = error.Text();
  }
  return reply;
}

void PortalConnection::Send(const Message& call) {
  if (!call) return;
  dbus_message_set_no_reply(call.get(), TRUE);
  std::lock_guard lock(reading_);
  dbus_connection_send(connection_, call.get(), nullptr);
  dbus_connection_flush(connection_);
}

int PortalConnection::Listen(const std::string& sender, const std::string& path, const std::string& interface,
                             const std::string& member, const std::string& arg0, SignalHandler handled) {
  std::string rule = "type='signal',sender='" + sender + "',interface='" + interface + "',member='" + member + "'";
  if (!path.empty()) rule += ",path='" + path + "'";
  if (!arg0.empty()) rule += ",arg0='" + arg0 + "'";
  // Signals sent to this connection alone pass by the rules: each is checked
  // against the unique name of the sender it should come from.
  std::string owner = sender;
  if (sender != kBus && sender.front() != ':') {
    Message ask(dbus_message_new_method_call(kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner"));
    const char* name = sender.c_str();
    if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return 0;
    const Reply reply = Call(ask, kBusTimeoutMs);
    const char* unique = nullptr;
    if (!reply || !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID)) {
      return 0;
    }
    owner = unique;
  }
  BusError error;
  {
    std::lock_guard lock(reading_);
    dbus_bus_add_match(connection_, rule.c_str(), &error.error);
  }
  if (error.IsSet()) return 0;
  const int id = nextListener_++;
  listeners_[id] = Listener{rule, owner, path, interface, member, std::move(handled)};
  return id;
}

int PortalConnection::WhenNameGone(const std::string& name, std::function<void()> gone) {
  return Listen(kBus, "/org/freedesktop/DBus", kBus, "NameOwnerChanged", name,
                [gone = std::move(gone)](DBusMessage* signal) {
                  const char *owned = nullptr, *before = nullptr, *after = nullptr;
                  if (dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &owned, DBUS_TYPE_STRING, &before,
                                            DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
                      !*after) {
                    gone();
                  }
                });
}

void PortalConnection::Unlisten(int id) {
  const auto listener = listeners_.find(id);
  if (listener == listeners_.end()) return;
  {
    std::lock_guard lock(reading_);
    // Without an error to fill, the bus is not waited for.
    dbus_bus_remove_match(connection_, listener->second.rule.c_str(), nullptr);
  }
  listeners_.erase(listener);
}

void PortalConnection::ReadAvailable() {
  {
    // Said before trying, so that a call ending in between still sees it.
    paused_ = true;
    std::unique_lock lock(reading_, std::try_to_lock);
    if (!lock) {
      // A call on another thread is reading; it wakes this side again when
      // its reply is in.
      readable_->setEnabled(false);
      return;
    }
    paused_ = false;
    dbus_connection_read_write(connection_, 0);
  }
  DispatchQueued();
  // A lost connection stays readable: nothing more will come.
  if (!dbus_connection_get_is_connected(connection_)) readable_->setEnabled(false);
}

void PortalConnection::DispatchQueued() {
  while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

DBusHandlerResult PortalConnection::Filter(DBusConnection*, DBusMessage* message, void* data) {
  auto* self = static_cast<PortalConnection*>(data);
  if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    if (self->lost_) std::exchange(self->lost_, nullptr)();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const char* sender = dbus_message_get_sender(message);
  const char* path = dbus_message_get_path(message);
  const char* interface = dbus_message_get_interface(message);
  const char* member = dbus_message_get_member(message);
  // A handler may stop listening, or start: those due are found first.
  std::vector<int> due;
  for (const auto& [id, listener] : self->listeners_) {
    if (sender && listener.sender == sender && (listener.path.empty() || (path && listener.path == path)) && interface && listener.interface == interface &&
        member && listener.member == member) {
      due.push_back(id);
    }
  }
  for (const int id : due) {
    const auto listener = self->listeners_.find(id);
    if (listener == self->listeners_.end()) continue;
    const SignalHandler handled = listener->second.handled;
    handled(message);
  }
  return due.empty() ? DBUS_HANDLER_RESULT_NOT_YET_HANDLED : DBUS_HANDLER_RESULT_HANDLED;
}
