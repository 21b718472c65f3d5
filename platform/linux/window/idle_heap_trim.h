// Gives the heap's free pages back to the system while nothing clicks.
//
// glibc keeps what is freed on the window's thread (Qt's short-lived blocks,
// such as the rich-text copies it makes of the list box for the clipboard)
// in its heap for reuse; around the blocks still in use that space only grows,
// and the resident size with it. malloc_trim returns it, but holds each
// arena's lock while it walks it, so it runs only when no thread could be
// clicking or waiting for a moment: no worker that has clicked or readied
// itself to, and no armed schedule, for a while. (A run started by hand
// during a trim waits for that one trim before its first click; a schedule's
// run is readied while the schedule is still armed.)
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class IdleHeapTrim {
 public:
  // Lives on the window's thread; trims idleMs after going idle.
  explicit IdleHeapTrim(int idleMs);

  // Runs a worker's routine on the calling (new) thread.
  void RunWorker(const std::function<void()>& routine);
  // Said by a worker as it clicks or readies itself to: from then until the
  // worker ends, the heap is left alone. Costs a look at a thread-local flag
  // after the first time; threads that are not workers are not counted.
  void Clicking();
  // On the window's thread, whenever the schedule's timer is set.
  void ScheduleRunning(bool running);

  // How many times the heap was trimmed.
  int Trims() const { return trims_; }

 private:
  void TrimIfIdle();
  bool Idle() const { return clickingWorkers_ == 0 && !scheduleRunning_; }

  QObject home_;
  QTimer idle_;
  std::atomic<int> clickingWorkers_{0};
  bool scheduleRunning_ = false;
  int trims_ = 0;
};
