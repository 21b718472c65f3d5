// What the time-server client needs from the system: a UDP socket to one
// server (one address of its name at a time) and the system's UTC clock. One
// implementation per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class ReceiveOutcome {
  Datagram,  // one datagram was read
  TimedOut,  // nothing came in time
  Failed,    // the socket reported an error (the server's port is closed, ...)
};

class TimeServerTransport {
 public:
  TimeServerTransport() = default;
  TimeServerTransport(const TimeServerTransport&) = delete;
  TimeServerTransport& operator=(const TimeServerTransport&) = delete;
  virtual ~TimeServerTransport() = default;

  // Resolves the host and opens a UDP socket bound to that one server, so
  // that only its datagrams are read; replaces any socket opened before.
  // False when the name does not resolve or no socket can be had.
  virtual bool Connect(const std::string& host, uint16_t port) = 0;
  // Replaces the socket with one to the next address the name of the last
  // Connect resolved to; false when none is left (the socket is then
  // closed). A UDP connect succeeds whether or not anyone listens there, so
  // a silent address only shows as no answer.
  virtual bool ConnectNextAddress() = 0;
  // Sends one datagram to the server; false when the system refused it.
  virtual bool Send(std::span<const uint8_t> datagram) = 0;
  // Waits up to timeoutMs (0: only looks) for one datagram from the server.
  virtual ReceiveOutcome Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) = 0;
  // Closes the socket, if one is open.
  virtual void Close() = 0;
  // The system clock in microseconds since 1970-01-01 00:00 UTC: the clock
  // the local wall clock is read from, so an offset from it is the local
  // clock's offset too. Nothing when the clock cannot be read.
  virtual std::optional<int64_t> UtcNowMicroseconds() = 0;
  // A clock in milliseconds that only goes forward, from any starting point.
  virtual int64_t MonotonicMilliseconds() = 0;
};
