// Keeps the schedule's clock checked against one time server: measures on a
// worker thread of its own at start, at each arming and every ten minutes
// while armed, writes the result into the offset label and hands the
// correction to the schedule. Nothing here ever makes the caller wait for the
// network.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/desktop_services.h"
#include "schedule/clock_reference.h"
#include "timesync/measurement.h"

inline constexpr int64_t kRemeasureWhileArmedMs = 10 * 60 * 1000;

class ClockWatch final : public ClockReference {
 public:
  // noise fills the unguessable bits of each request.
  ClockWatch(DesktopServices& desktop, TimeServerTransport& transport, TimeServer server, uint32_t (*noise)());

  // Starts the worker, which measures at once and then whenever asked.
  void Start();
  // One measurement on the calling thread: the label and the correction are
  // updated from it. After a kiss-o'-death that says stop, the server is not
  // asked again and every later measurement is "no answer".
  void MeasureNow();

  int64_t CorrectionMs() override { return correctionMs_; }
  void OnArmed() override { Request(); }
  void OnArmedTick() override;

  bool Stopped() const { return stopped_; }
  // Whether a measurement has been asked for and has not begun yet.
  bool MeasurementPending();

 private:
  void Request();
  void Serve();

  DesktopServices& desktop_;
  TimeServerTransport& transport_;
  const TimeServer server_;
  uint32_t (*const noise_)();

  std::atomic<int64_t> correctionMs_{0};
  // When the latest measurement began; far in the past before the first.
  std::atomic<int64_t> lastStartMs_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = true;  // the measurement at start
};

// Random request bits for the program.
uint32_t RandomRequestBits();
