#include "timesync/clock_watch.h"

#include <cstdio>
#include <limits>
#include <random>

#include "timesync/offset_label.h"

ClockWatch::ClockWatch(DesktopServices& desktop, TimeServerTransport& transport, TimeServer server,
                       uint32_t (*noise)())
    : desktop_(desktop),
      transport_(transport),
      server_(std::move(server)),
      noise_(noise),
      lastStartMs_(std::numeric_limits<int64_t>::min() / 2) {}

void ClockWatch::Start() {
  desktop_.StartWorkerThread([this] { Serve(); });
}

void ClockWatch::Serve() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return requested_; });
    }
    MeasureNow();
  }
}

void ClockWatch::Request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

bool ClockWatch::MeasurementPending() {
  std::lock_guard lock(mutex_);
  return requested_;
}

void ClockWatch::OnArmedTick() {
  if (transport_.MonotonicMilliseconds() - lastStartMs_ >= kRemeasureWhileArmedMs) Request();
}

void ClockWatch::MeasureNow() {
  {
    // Requests made from here on ask for the next measurement.
    std::lock_guard lock(mutex_);
    requested_ = false;
  }
  lastStartMs_ = transport_.MonotonicMilliseconds();
  Measurement measurement;
  if (!stopped_) {
    measurement = MeasureOffset(transport_, server_, noise_);
    if (measurement.stopAsking) stopped_ = true;
  }
  // Without a valid, plausible answer the schedule goes by the local clock, as
  // the label says; an older offset is not kept on as if it were current.
  correctionMs_ = FiringCorrectionMilliseconds(measurement.best);
  desktop_.SetControlText(Control::标签_时钟偏差, OffsetLabelText(measurement.best, server_.host));
  // The same for whoever watches the program's output (and its tests).
  std::fputs(OffsetReportLine(measurement.best, server_.host).c_str(), stderr);
  std::fflush(stderr);
}

uint32_t RandomRequestBits() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}
