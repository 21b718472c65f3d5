// The time-server client's UDP socket and UTC clock, on POSIX sockets.
#pragma once

#include "timesync/transport.h"

class UdpTransport final : public TimeServerTransport {
 public:
  UdpTransport() = default;
  ~UdpTransport() override { Close(); }

  bool Connect(const std::string& host, uint16_t port) override;
  bool Send(std::span<const uint8_t> datagram) override;
  ReceiveOutcome Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) override;
  void Close() override;
  std::optional<int64_t> UtcNowMicroseconds() override;
  int64_t MonotonicMilliseconds() override;

 private:
  int socket_ = -1;
};
