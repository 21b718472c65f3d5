// The time server's socket on Winsock, against a server of the test's own on
// the loopback address.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/udp_transport.h"

namespace {

// A UDP socket on 127.0.0.1 at a port the system picks.
class LoopbackServer {
 public:
  LoopbackServer() {
    started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0;
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s_ != INVALID_SOCKET && bind(s_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(s_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    const DWORD timeoutMs = 5000;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  }
  ~LoopbackServer() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    if (started_) WSACleanup();
  }
  uint16_t Port() const { return port_; }

  // Waits for one request and answers it with the reply.
  bool Answer(const std::vector<uint8_t>& reply) {
    char request[64];
    sockaddr_storage from{};
    int length = sizeof from;
    if (recvfrom(s_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0) {
      return false;
    }
    return sendto(s_, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()), 0,
                  reinterpret_cast<sockaddr*>(&from), length) == static_cast<int>(reply.size());
  }

 private:
  WSADATA data_{};
  bool started_ = false;
  SOCKET s_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// A reply longer than the receive buffer is refused by its reader, which
// sees its first bytes: they say what the server sent.
TEST(Win32UdpTransport, AnOverlongReplyKeepsItsFirstBytes) {
  LoopbackServer server;
  ASSERT_NE(server.Port(), 0);
  UdpTransport transport;
  ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port()));
  std::vector<uint8_t> reply(700);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint8_t request[48] = {0x23};
  ASSERT_TRUE(transport.Send(request));
  ASSERT_TRUE(server.Answer(reply));
  std::vector<uint8_t> received;
  ASSERT_EQ(transport.Receive(received, 5000), ReceiveOutcome::Datagram);
  ASSERT_GE(received.size(), 48u);
  ASSERT_LT(received.size(), reply.size());
  EXPECT_EQ(received, std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<long>(received.size())));
}

}  // namespace
