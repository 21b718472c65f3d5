#include "platform/linux/action_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/linux/action_socket_place.h"

// The listening socket is made here rather than with Qt's local server: that
// one binds in a temporary folder and renames the socket over the path, so it
// never finds the path taken, and it closes itself (removing the file) when it
// cannot accept a connection. Here the path is bound directly, an instance
// owns it while it holds the lock beside it, and every limit is our own.

namespace {

// The longest line taken: the actions' words are short.
constexpr std::size_t kLineLimit = 32;
// Connections open at once; past this the oldest goes.
constexpr std::size_t kMaxConnections = 8;
// A sender has this long to send its line once connected...
constexpr int kLineWaitMs = 2000;
// ...and the action this long to be carried out before it is answered as
// not done.
constexpr int kActionWaitMs = 8000;
// A sender waits this long for the answer: longer than the instance takes to
// give one, so that a refusal's reason arrives.
constexpr int kSenderWaitMs = 10000;
// A listening socket that cannot take a connection now tries again this
// much later.
constexpr int kAcceptRetryMs = 200;

struct ActionName {
  Action action;
  const char* argument;
  const char* word;  // on the wire
  const char* notTaken;  // the start of the sentence when it was refused
};
constexpr std::array<ActionName, 4> kActions{{
    {Action::Run, "--run", "run", "clickreplay did not run the list"},
    {Action::Arm, "--arm", "arm", "clickreplay did not arm the schedule"},
    {Action::Disarm, "--disarm", "disarm", "clickreplay did not stop the schedule"},
    {Action::Capture, "--capture", "capture", "clickreplay added no point"},
}};

const ActionName& NameOf(Action action) {
  return *std::find_if(kActions.begin(), kActions.end(), [action](const ActionName& n) { return n.action == action; });
}

std::string Errno() { return std::strerror(errno); }

bool AddressOf(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether something listens at path: a connection is taken, or would be but
// for a full queue.
bool SomeoneListens(const std::string& path) {
  sockaddr_un address;
  if (!AddressOf(path, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
  close(fd);
  return listens;
}

// One line from fd, waited for until deadline; nothing when none came.
std::optional<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  std::string line;
  timedOut = false;
  for (;;) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      return std::nullopt;
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    if (ready == 0) continue;
    char buffer[256];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    if (const std::size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > 4096) return std::nullopt;
  }
}

}  // namespace

std::optional<Action> ActionOfArgument(std::string_view argument) {
  for (const ActionName& entry : kActions) {
    if (argument == entry.argument) return entry.action;
  }
  return std::nullopt;
}

int SendAction(Action action, std::string& message) {
  const ActionName& name = NameOf(action);
  const SocketPlace place = ActionSocketPlace();
  if (!place.refusal.empty()) {
    message = std::string("The action commands are off, so ") + name.argument + " was not sent: " + place.refusal + ".";
    return 1;
  }
  sockaddr_un address;
  AddressOf(place.path, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    message = std::string("clickreplay could not send ") + name.argument + ": no socket (" + Errno() + ").";
    return 1;
  }
  // A connection waits no longer than an answer would, even where the
  // instance's queue is full.
  const timeval wait{kSenderWaitMs / 1000, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
    message = std::string("clickreplay could not send ") + name.argument + ": " + Errno() + ".";
    close(fd);
    return 1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    if (error == ENOENT || error == ECONNREFUSED) {
      message = std::string("clickreplay is not running on this display, so ") + name.argument +
                " has nothing to act on.";
    } else {
      message = std::string("The running clickreplay did not take ") + name.argument + " (" +
                std::strerror(error) + ").";
    }
    return 1;
  }
  const std::string line = std::string(name.word) + '\n';
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    message = std::string("The running clickreplay did not take ") + name.argument + ".";
    close(fd);
    return 1;
  }
  bool timedOut = false;
  const std::optional<std::string> answer =
      ReadLine(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(kSenderWaitMs), timedOut);
  close(fd);
  if (!answer) {
    message = std::string("The running clickreplay did not answer ") + name.argument +
              (timedOut ? " within " + std::to_string(kSenderWaitMs / 1000) + " seconds." : ".");
    return 1;
  }
  if (*answer == "ok") return 0;
  if (answer->starts_with("no ")) {
    message = std::string(name.notTaken) + ": " + answer->substr(3) + ".";
  } else {
    message = std::string("The running clickreplay refused ") + name.argument + ".";
  }
  return 1;
}

// --- The instance's end

class ActionChannel::Client final : public QObject {
 public:
  Client(int socket, uint64_t number, QObject* parent)
      : QObject(parent), fd(socket), serial(number), readable(socket, QSocketNotifier::Read) {
    deadline.setSingleShot(true);
  }
  ~Client() override {
    if (fd >= 0) close(fd);
  }
  int fd;
  const uint64_t serial;
  QSocketNotifier readable;
  QTimer deadline;
  std::string line;
  // The line was read and its action handed on: only the answer is to come.
  bool handedOver = false;
};

ActionChannel::ActionChannel(std::function<void(Action, ActionAnswer)> handler) : handler_(std::move(handler)) {}

ActionChannel::~ActionChannel() { Close(); }

bool ActionChannel::Listen(std::string& whyNot) {
  const SocketPlace place = ActionSocketPlace();
  if (!place.refusal.empty()) {
    whyNot = place.refusal;
    return false;
  }
  // An instance that answers keeps its socket; so does one that holds the
  // lock (it may be starting, or too busy to take the probe at once).
  if (SomeoneListens(place.path)) {
    whyNot = "another clickreplay on this display answers them";
    return false;
  }
  const std::string lockPath = place.path + ".lock";
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    whyNot = "the lock " + lockPath + " cannot be opened (" + Errno() + ")";
    return false;
  }
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    whyNot = errno == EWOULDBLOCK ? "another clickreplay on this display has them"
                                  : "the lock " + lockPath + " cannot be taken (" + Errno() + ")";
    Close();
    return false;
  }
  // With the lock held, no instance uses a socket there: one left by an
  // instance that ended without removing it is replaced.
  if (unlink(place.path.c_str()) != 0 && errno != ENOENT) {
    whyNot = "the old socket " + place.path + " cannot be removed (" + Errno() + ")";
    Close();
    return false;
  }
  sockaddr_un address;
  AddressOf(place.path, address);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  struct stat made {};
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      lstat(place.path.c_str(), &made) != 0) {
    whyNot = "the socket " + place.path + " cannot be made (" + Errno() + ")";
    Close();
    return false;
  }
  path_ = place.path;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  if (listen(listenFd_, static_cast<int>(kMaxConnections)) != 0) {
    whyNot = "the socket " + place.path + " cannot listen (" + Errno() + ")";
    Close();
    return false;
  }
  listening_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
  QObject::connect(listening_, &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

void ActionChannel::Close() {
  delete listening_;
  listening_ = nullptr;
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    // Removed only while it is the file this channel made.
    struct stat there {};
    if (!path_.empty() && lstat(path_.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) {
      unlink(path_.c_str());
    }
  }
  while (!clients_.empty()) Drop(clients_.front());
  if (lockFd_ >= 0) {
    close(lockFd_);
    lockFd_ = -1;
  }
}

void ActionChannel::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Admit(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of file handles or memory: an open connection makes room, and
    // otherwise the socket stays and tries again a little later (its
    // notifier would call again at once).
    if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && DropOldest()) continue;
    SayOnce("the action commands cannot take a connection for now (" + Errno() + "); they keep trying.");
    listening_->setEnabled(false);
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
      if (listening_) listening_->setEnabled(true);
    });
    return;
  }
}

void ActionChannel::Admit(int fd) {
  if (clients_.size() >= kMaxConnections) DropOldest();
  auto* client = new Client(fd, nextSerial_++, this);
  clients_.push_back(client);
  QObject::connect(&client->readable, &QSocketNotifier::activated, client, [this, client] { Read(client); });
  QObject::connect(&client->deadline, &QTimer::timeout, client, [this, client] {
    if (client->handedOver) {
      Answer(client->serial, "it was not done within " + std::to_string(kActionWaitMs / 1000) + " seconds");
    } else {
      Drop(client);
    }
  });
  client->deadline.start(kLineWaitMs);
}

void ActionChannel::Read(Client* client) {
  char buffer[kLineLimit];
  const ssize_t got = recv(client->fd, buffer, kLineLimit - client->line.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {  // gone before a whole line: nothing to answer
    Drop(client);
    return;
  }
  client->line.append(buffer, static_cast<std::size_t>(got));
  const std::size_t end = client->line.find('\n');
  if (end == std::string::npos) {
    if (client->line.size() >= kLineLimit) Answer(client->serial, "the command was longer than any action's name");
    return;
  }
  std::string word = client->line.substr(0, end);
  while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
  client->handedOver = true;
  client->readable.setEnabled(false);
  client->deadline.start(kActionWaitMs);
  const uint64_t serial = client->serial;
  const auto known =
      std::find_if(kActions.begin(), kActions.end(), [&](const ActionName& n) { return word == n.word; });
  if (known == kActions.end()) {
    Answer(serial, "it knows no such action");
    return;
  }
  // The handler may answer before it returns, and the client is gone then.
  handler_(known->action, [channel = QPointer<ActionChannel>(this), serial](const std::string& refusal) {
    if (channel) channel->Answer(serial, refusal);
  });
}

void ActionChannel::Answer(uint64_t serial, const std::string& refusal) {
  const auto found =
      std::find_if(clients_.begin(), clients_.end(), [serial](const Client* c) { return c->serial == serial; });
  if (found == clients_.end()) return;
  std::string reply = refusal.empty() ? "ok" : "no " + refusal;
  std::replace(reply.begin(), reply.end(), '\n', ' ');
  reply += '\n';
  // A fresh connection's buffer takes a short line whole; a sender that
  // cannot take it has gone.
  [[maybe_unused]] const ssize_t sent = send((*found)->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(*found);
}

void ActionChannel::Drop(Client* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  client->readable.setEnabled(false);
  client->deadline.stop();
  close(client->fd);
  client->fd = -1;
  // Possibly called from one of its own signals.
  client->deleteLater();
}

// Makes room: the oldest connection still to send its line goes first, one
// whose action is under way only when there is none.
bool ActionChannel::DropOldest() {
  if (clients_.empty()) return false;
  const auto reading = std::find_if(clients_.begin(), clients_.end(), [](const Client* c) { return !c->handedOver; });
  Drop(reading != clients_.end() ? *reading : clients_.front());
  return true;
}

void ActionChannel::SayOnce(const std::string& sentence) {
  if (saidAcceptFailure_) return;
  saidAcceptFailure_ = true;
  std::fprintf(stderr, "clickreplay: %s\n", sentence.c_str());
}
