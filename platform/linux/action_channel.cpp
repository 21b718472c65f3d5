#include "platform/linux/action_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kAnswerWaitMs = 5000;

struct ActionName {
  Action action;
  const char* argument;
  const char* word;  // on the wire, one line each way
};
constexpr std::array<ActionName, 4> kActions{{
    {Action::Run, "--run", "run"},
    {Action::Arm, "--arm", "arm"},
    {Action::Disarm, "--disarm", "disarm"},
    {Action::Capture, "--capture", "capture"},
}};

// The display this process belongs to, made safe as part of a file name.
std::string DisplayKey() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  std::string key = wayland && *wayland ? std::string("wayland-") + wayland
                                        : std::string("x11-") + (x11 ? x11 : "");
  for (char& c : key) {
    if (c == '/' || c == ' ') c = '_';
  }
  return key;
}

// A folder only this user can use: the runtime folder, or one of our own in
// /tmp made with mode 0700 and refused when someone else owns it.
std::optional<std::string> SocketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime);
  const std::string folder = "/tmp/clickreplay-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

std::optional<QString> SocketPath() {
  const auto folder = SocketFolder();
  if (!folder) return std::nullopt;
  return QString::fromStdString(*folder + "/clickreplay-" + DisplayKey() + ".socket");
}

}  // namespace

std::optional<Action> ActionOfArgument(std::string_view argument) {
  for (const ActionName& entry : kActions) {
    if (argument == entry.argument) return entry.action;
  }
  return std::nullopt;
}

int SendAction(Action action, std::string& message) {
  const ActionName* name = nullptr;
  for (const ActionName& entry : kActions) {
    if (entry.action == action) name = &entry;
  }
  const auto path = SocketPath();
  QLocalSocket socket;
  if (path) socket.connectToServer(*path);
  if (!path || !socket.waitForConnected(kAnswerWaitMs)) {
    message = std::string("clickreplay is not running on this display, so ") + name->argument + " has nothing to act on.";
    return 1;
  }
  socket.write(QByteArray(name->word) + '\n');
  if (!socket.waitForBytesWritten(kAnswerWaitMs)) {
    message = std::string("The running clickreplay did not take ") + name->argument + ".";
    return 1;
  }
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerWaitMs)) {
      message = std::string("The running clickreplay did not answer ") + name->argument + ".";
      return 1;
    }
  }
  if (socket.readLine().trimmed() != "ok") {
    message = std::string("The running clickreplay refused ") + name->argument + ".";
    return 1;
  }
  return 0;
}

ActionChannel::ActionChannel(std::function<void(Action)> handler) : handler_(std::move(handler)) {}

ActionChannel::~ActionChannel() = default;

bool ActionChannel::Listen(std::string& whyNot) {
  const auto path = SocketPath();
  if (!path) {
    whyNot = "no private folder for the action commands' socket";
    return false;
  }
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(*path)) {
    // A socket file left by an instance that ended without removing it is
    // taken over; one that answers belongs to a running instance.
    QLocalSocket probe;
    probe.connectToServer(*path);
    if (probe.waitForConnected(1000)) {
      whyNot = "another clickreplay on this display answers the action commands";
      return false;
    }
    QLocalServer::removeServer(*path);
    if (!server_->listen(*path)) {
      whyNot = server_->errorString().toStdString();
      return false;
    }
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
  return true;
}

void ActionChannel::Accept() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
      while (client->canReadLine()) {
        const QByteArray word = client->readLine().trimmed();
        bool known = false;
        for (const ActionName& entry : kActions) {
          if (word == entry.word) {
            known = true;
            handler_(entry.action);
          }
        }
        client->write(known ? "ok\n" : "unknown\n");
        client->flush();
      }
    });
  }
}
