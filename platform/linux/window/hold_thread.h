// A hold that a service keeps for us (an inhibitor, a lock), taken and given
// back on a thread of its own: whoever asks for it or gives it up never waits
// on the service. The thread follows the latest wish, so a wish that changes
// while the service is slow to answer is followed once the answer is in: a
// hold that comes after it was given up is given back at once.
#pragma once

#include <chrono>
#include <memory>

class Hold {
 public:
  virtual ~Hold() = default;
  // Asks the service; true when it holds. Called on the hold's thread only,
  // like Release.
  virtual bool Take() = 0;
  // Gives back what Take got.
  virtual void Release() = 0;
};

class HoldThread {
 public:
  explicit HoldThread(std::unique_ptr<Hold> hold);
  HoldThread(const HoldThread&) = delete;
  HoldThread& operator=(const HoldThread&) = delete;
  // Gives the hold back; the thread ends by itself once that is done.
  ~HoldThread();

  // Records the wish and returns at once. Any thread may call it.
  void Want(bool held);
  // Waits until the hold follows the latest wish, at most until the
  // deadline; true when it does.
  bool WaitFollowed(std::chrono::steady_clock::time_point deadline);

 private:
  struct Shared;
  static void Follow(std::shared_ptr<Shared> shared);
  // Shared with the thread, which may outlive this object.
  std::shared_ptr<Shared> shared_;
};
