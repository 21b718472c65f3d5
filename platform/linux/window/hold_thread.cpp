#include "platform/linux/window/hold_thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct HoldThread::Shared {
  explicit Shared(std::unique_ptr<Hold> h) : hold(std::move(h)) {}
  std::mutex mutex;
  std::condition_variable wished;
  std::condition_variable followed;
  bool wanted = false;
  // The wish the thread last acted on (held or not, the service had its say).
  bool actedOn = false;
  bool running = false;
  bool ending = false;
  // Used by the thread only.
  std::unique_ptr<Hold> hold;
};

HoldThread::HoldThread(std::unique_ptr<Hold> hold) : shared_(std::make_shared<Shared>(std::move(hold))) {}

HoldThread::~HoldThread() {
  std::lock_guard lock(shared_->mutex);
  shared_->wanted = false;
  shared_->ending = true;
  shared_->wished.notify_one();
}

void HoldThread::Want(bool held) {
  std::lock_guard lock(shared_->mutex);
  shared_->wanted = held;
  if (shared_->running) {
    shared_->wished.notify_one();
    return;
  }
  if (!held) return;
  // Started by the first wish to hold: most runs of the program never arm.
  try {
    std::thread(Follow, shared_).detach();
    shared_->running = true;
  } catch (const std::system_error&) {
    // No thread could be had: nothing is held, and the next wish tries again.
    shared_->wanted = false;
  }
}

bool HoldThread::WaitFollowed(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  return shared_->followed.wait_until(lock, deadline, [&] {
    return !shared_->running || shared_->actedOn == shared_->wanted;
  });
}

void HoldThread::Follow(std::shared_ptr<Shared> shared) {
  bool held = false;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wished.wait(lock, [&] { return shared->wanted != shared->actedOn || shared->ending; });
    if (shared->wanted == shared->actedOn) return;  // ending, and nothing is held
    const bool want = shared->wanted;
    // The service is asked without the lock: a new wish must not wait for it.
    lock.unlock();
    if (want) {
      held = shared->hold->Take();
    } else if (held) {
      shared->hold->Release();
      held = false;
    }
    lock.lock();
    shared->actedOn = want;
    shared->followed.notify_all();
  }
}
