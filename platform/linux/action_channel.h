// Action commands: `clickreplay --run`, `--arm`, `--disarm`, `--capture`
// reach the instance running on the same desktop through a local socket, so
// that keys bound in the desktop's own settings (where the program cannot
// hold keys itself) and scripts can work the program.
//
// The socket lives in a folder only this user can use and is named after the
// display (see action_socket_place.h). One line goes each way: the action's
// word, then "ok" when the action was taken, else "no " and why not.
//
// One instance per display answers: a second one finds the first answering
// (or holding the socket's lock) and leaves the socket alone; a socket left by
// an instance that ended is replaced.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QSocketNotifier;

enum class Action { Run, Arm, Disarm, Capture };

// The action an argument asks for ("--run", ...), or nothing.
std::optional<Action> ActionOfArgument(std::string_view argument);

// Hands the action to the running instance and waits for its answer.
// Returns the process's exit code: 0 when the action was taken, 1 when not or
// when no instance answers (message then holds one sentence saying why).
int SendAction(Action action, std::string& message);

// Answers one action: with nothing when it was taken, else with why not (a
// phrase). Called once, on the user-interface thread; an answer to a sender
// that is gone goes nowhere.
using ActionAnswer = std::function<void(const std::string& refusal)>;

// The running instance's end. Each action is handed to the handler on the
// thread that made the channel (the user-interface thread) with its answer,
// which the handler gives at once or once the action has been carried out.
class ActionChannel final : public QObject {
 public:
  explicit ActionChannel(std::function<void(Action, ActionAnswer)> handler);
  ~ActionChannel() override;
  // Starts listening; false (with the reason) when the socket cannot be had,
  // for instance while another instance on this display answers on it.
  bool Listen(std::string& whyNot);
  // Stops listening and removes the socket, if the file there is still the
  // one this channel made.
  void Close();

 private:
  class Client;
  void Accept();
  void Admit(int fd);
  void Read(Client* client);
  void Answer(uint64_t serial, const std::string& refusal);
  void Drop(Client* client);
  bool DropOldest();
  void SayOnce(const std::string& sentence);

  std::function<void(Action, ActionAnswer)> handler_;
  std::string path_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  // The socket file this channel made, told apart from a later one.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  QSocketNotifier* listening_ = nullptr;
  // Open connections, oldest first.
  std::deque<Client*> clients_;
  uint64_t nextSerial_ = 1;
  bool saidAcceptFailure_ = false;
};
