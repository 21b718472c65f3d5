// Gives the heap's free pages back to the system while the program is idle.
//
// glibc keeps what is freed on the window's thread (Qt's short-lived blocks,
// such as the rich-text copies it makes of the list box for the clipboard)
// in its heap for reuse; around the blocks still in use that space only grows,
// and the resident size with it. malloc_trim returns it, but holds each
// arena's lock while it walks it, so it runs only when no worker (a run, a
// schedule's last stretch) and no armed schedule could want memory meanwhile:
// a little while after the last of them has ended.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>

class IdleHeapTrim {
 public:
  // Lives on the window's thread; trims idleMs after going idle.
  explicit IdleHeapTrim(int idleMs);

  // From any thread, around each worker's routine.
  void WorkerStarted();
  void WorkerEnded();
  // On the window's thread, whenever the schedule's timer is set.
  void ScheduleRunning(bool running);

  // How many times the heap was trimmed.
  int Trims() const { return trims_; }

 private:
  void TrimIfIdle();
  bool Idle() const { return workers_ == 0 && !scheduleRunning_; }

  QObject home_;
  QTimer idle_;
  std::atomic<int> workers_{0};
  bool scheduleRunning_ = false;
  int trims_ = 0;
};
