// A pointer whose place the desktop reports by itself, a little after each
// move, rather than one read when wanted: the portal's screen casts (cursor
// metadata) and KWin's own report (a KWin script) both work this way.
#pragma once

#include <cstdint>

class ReportedPointer {
 public:
  virtual ~ReportedPointer() = default;
  // Whether a report has come and reports still can come.
  virtual bool Readable() const = 0;
  // The latest place the pointer was reported at, in desktop pixels; false
  // when none has come yet or the reports stopped.
  virtual bool Read(int32_t& x, int32_t& y) const = 0;
  // How many reports have come, counting each, also of the same place.
  virtual uint64_t Count() const = 0;
  // Stops the reports while held (Read then gives the place last reported)
  // and has them come again, with the place, once let go. Reports that cost
  // the desktop nothing per move (a screen cast's) keep this default.
  virtual void Hold(bool held) { (void)held; }
};
