// Action commands: `clickreplay --run`, `--arm`, `--disarm`, `--capture`
// reach the instance running on the same desktop through a local socket, so
// that keys bound in the desktop's own settings (where the program cannot
// hold keys itself) and scripts can work the program.
//
// The socket lives in $XDG_RUNTIME_DIR (else a private folder in /tmp) and is
// named after the display, so instances on different displays never meet.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;

enum class Action { Run, Arm, Disarm, Capture };

// The action an argument asks for ("--run", ...), or nothing.
std::optional<Action> ActionOfArgument(std::string_view argument);

// Hands the action to the running instance and waits until it was taken.
// Returns the process's exit code: 0 when taken, 1 when no instance answers
// (message then holds one sentence saying so).
int SendAction(Action action, std::string& message);

// The running instance's end. Each action is handed to the handler on the
// thread that made the channel (the user-interface thread), and the sender is
// answered once the handler returned.
class ActionChannel final : public QObject {
 public:
  explicit ActionChannel(std::function<void(Action)> handler);
  ~ActionChannel() override;
  // Starts listening; false (with the reason) when the socket cannot be had,
  // for instance while another instance on this display answers on it.
  bool Listen(std::string& whyNot);

 private:
  void Accept();
  std::function<void(Action)> handler_;
  std::unique_ptr<QLocalServer> server_;
};
