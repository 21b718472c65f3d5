// Clicks through an emulated absolute pointer over an EIS connection (libei),
// as the portal's ConnectToEIS hands one out: each click is a few messages on
// one local socket, in order, rather than a D-Bus call and its reply per
// event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/input/libei/library.h"
#include "platform/linux/input/libei/regions.h"
#include "platform/linux/input/portal/streams.h"

class EiPointer {
 public:
  // Connects over fd (taken, and closed whatever the outcome), asks for an
  // absolute pointer with buttons and waits, at most for timeout, until the
  // desktop lets it send. Null with a phrase saying why in whyNot (to
  // follow a colon) otherwise.
  static std::unique_ptr<EiPointer> Open(const EiLibrary& library, int fd, std::chrono::milliseconds timeout,
                                         std::string& whyNot);
  ~EiPointer();
  EiPointer(const EiPointer&) = delete;
  EiPointer& operator=(const EiPointer&) = delete;

  // Readable when the desktop has said something; Dispatch then reads it.
  int Fd() const;
  void Dispatch();
  // When the desktop ends the connection, ended is called once, from
  // Dispatch or from a click that found it gone.
  void WhenEnded(std::function<void()> ended);

  // The pointer to the desktop point (in the layout of streams, where the
  // portal gave them; else of the regions), or a click of the primary button
  // there. False when the point lies in no region, or the device is paused
  // or gone; nothing is sent then.
  bool MoveTo(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
              const std::map<uint32_t, std::string>& mappingIds);
  bool ClickAt(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
              const std::map<uint32_t, std::string>& mappingIds);

  // The regions of the device, as the desktop gave them.
  std::vector<EiRegion> Regions() const;

 private:
  struct State;
  explicit EiPointer(std::unique_ptr<State> state);
  bool Send(int32_t x, int32_t y, const std::vector<PortalStream>& streams,
              const std::map<uint32_t, std::string>& mappingIds, bool click);
  std::unique_ptr<State> state_;
};
