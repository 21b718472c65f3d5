#include "platform/udp_transport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace {

constexpr std::size_t kReceiveBuffer = 512;
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeToUnix = 116444736000000000;

}  // namespace

// Made right after WSAStartup succeeds, so that its end owes WSACleanup.
struct UdpTransport::Socket {
  SOCKET s = INVALID_SOCKET;
  addrinfo* addresses = nullptr;
  addrinfo* next = nullptr;
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
    if (addresses != nullptr) freeaddrinfo(addresses);
    WSACleanup();
  }
};

UdpTransport::UdpTransport() = default;
UdpTransport::~UdpTransport() = default;

bool UdpTransport::Connect(const std::string& host, uint16_t port) {
  Close();
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  auto opened = std::make_unique<Socket>();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &opened->addresses) != 0 || opened->addresses == nullptr) {
    return false;
  }
  opened->next = opened->addresses;
  socket_ = std::move(opened);
  return ConnectNextAddress();
}

bool UdpTransport::ConnectNextAddress() {
  if (!socket_) return false;
  if (socket_->s != INVALID_SOCKET) closesocket(socket_->s);
  socket_->s = INVALID_SOCKET;
  // A connected UDP socket reads only the server's datagrams and reports its
  // closed port (WSAECONNRESET) instead of leaving us waiting.
  for (addrinfo* a = socket_->next; a != nullptr; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      socket_->s = s;
      socket_->next = a->ai_next;
      return true;
    }
    closesocket(s);
  }
  socket_.reset();
  return false;
}

bool UdpTransport::Send(std::span<const uint8_t> datagram) {
  if (!socket_) return false;
  const int sent = send(socket_->s, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0);
  return sent == static_cast<int>(datagram.size());
}

ReceiveOutcome UdpTransport::Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) {
  if (!socket_) return ReceiveOutcome::Failed;
  const int64_t deadline = MonotonicMilliseconds() + timeoutMs;
  for (;;) {
    const int64_t left = deadline - MonotonicMilliseconds();
    WSAPOLLFD watch{};
    watch.fd = socket_->s;
    watch.events = POLLRDNORM;
    const int ready = WSAPoll(&watch, 1, left > 0 ? static_cast<INT>(left) : 0);
    if (ready == SOCKET_ERROR) return ReceiveOutcome::Failed;
    if (ready == 0) return ReceiveOutcome::TimedOut;
    if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (watch.revents & POLLRDNORM) == 0) {
      return ReceiveOutcome::Failed;
    }
    datagram.resize(kReceiveBuffer);
    const int got = recv(socket_->s, reinterpret_cast<char*>(datagram.data()), static_cast<int>(datagram.size()), 0);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A datagram longer than the buffer is still a datagram, cut short:
      // the buffer holds its first bytes.
      if (error == WSAEMSGSIZE) return ReceiveOutcome::Datagram;
      datagram.clear();
      if (error == WSAEWOULDBLOCK || error == WSAEINTR) continue;
      return ReceiveOutcome::Failed;
    }
    datagram.resize(static_cast<std::size_t>(got));
    return ReceiveOutcome::Datagram;
  }
}

void UdpTransport::Close() { socket_.reset(); }

int64_t UdpTransport::MonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

std::optional<int64_t> UdpTransport::UtcNowMicroseconds() {
  FILETIME now;
  // The precise form where the system has it (Windows 8 and later), so that
  // the round trips on a near server are not lost in the 15.6 ms tick.
  using PreciseTime = void(WINAPI*)(LPFILETIME);
  static const PreciseTime precise = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<PreciseTime>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")))
                  : nullptr;
  }();
  if (precise) {
    precise(&now);
  } else {
    GetSystemTimeAsFileTime(&now);
  }
  const int64_t ticks = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (ticks < kFileTimeToUnix) return std::nullopt;
  return (ticks - kFileTimeToUnix) / 10;
}
