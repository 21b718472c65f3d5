// The time-server client's UDP socket and UTC clock on the system's own
// sockets; each platform folder implements it (POSIX sockets, Winsock).
#pragma once

#include <memory>

#include "timesync/transport.h"

class UdpTransport final : public TimeServerTransport {
 public:
  UdpTransport();
  ~UdpTransport() override;

  bool Connect(const std::string& host, uint16_t port) override;
  bool ConnectNextAddress() override;
  bool Send(std::span<const uint8_t> datagram) override;
  ReceiveOutcome Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) override;
  void Close() override;
  std::optional<int64_t> UtcNowMicroseconds() override;
  int64_t MonotonicMilliseconds() override;

 private:
  // The connected socket in the platform's own terms, with the addresses
  // the name resolved to and the next one to try; closing and freeing them
  // is its destructor's work.
  struct Socket;
  std::unique_ptr<Socket> socket_;  // none while closed
};
