// The pointer of the X server: position, warps and synthetic left clicks, on
// a connection of its own that any thread may use.
#pragma once

#include <cstdint>
#include <mutex>

typedef struct _XDisplay Display;

class ServerPointer {
 public:
  ServerPointer();
  ~ServerPointer();
  ServerPointer(const ServerPointer&) = delete;
  ServerPointer& operator=(const ServerPointer&) = delete;

  // Whether both connections reached the X server, and whether it offers
  // the synthetic input that clicks need (XTEST).
  bool Reached() const { return display_ && queryDisplay_; }
  bool CanClick() const { return haveXTest_; }

  // Root-window coordinates, both from one query; 0 when no X server could
  // be reached.
  void Read(int32_t& x, int32_t& y);
  void MoveTo(int32_t x, int32_t y);
  // Move, press and release of the primary button, each processed by the
  // server before the next; no MoveTo of another thread comes between them.
  // False when the click could not be sent (no server, no XTest).
  bool ClickAt(int32_t x, int32_t y);

 private:
  // The physical button that the server's pointer mapping turns into
  // button 1, read again whenever the server says the mapping changed.
  unsigned int PrimaryButton();

  // One lock for warps and clicks: a warp that reached the server between the
  // move and the press would split the click.
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool haveXTest_ = false;
  // XTest presses physical buttons; with a left-handed mapping physical 1
  // arrives as button 3. 0 until read.
  unsigned int primaryButton_ = 0;
  // Position queries go over a connection of their own, so that the
  // tracker's reads never hold up a click waiting for the lock above.
  std::mutex queryMutex_;
  Display* queryDisplay_ = nullptr;
};
