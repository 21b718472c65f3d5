#include "platform/udp_transport.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// More than a reply can hold, so that a longer datagram is seen as such.
constexpr std::size_t kReceiveBuffer = 512;

}  // namespace

struct UdpTransport::Socket {
  addrinfo* addresses;
  addrinfo* next;
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
    freeaddrinfo(addresses);
  }
};

UdpTransport::UdpTransport() = default;
UdpTransport::~UdpTransport() = default;

bool UdpTransport::Connect(const std::string& host, uint16_t port) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  socket_.reset(new Socket{found, found});
  return ConnectNextAddress();
}

bool UdpTransport::ConnectNextAddress() {
  if (!socket_) return false;
  if (socket_->fd >= 0) close(socket_->fd);
  socket_->fd = -1;
  // The next address that takes a socket and a connect; connecting a UDP
  // socket makes the system drop datagrams from anyone else and report the
  // server's closed port as an error.
  for (addrinfo* a = socket_->next; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      socket_->fd = fd;
      socket_->next = a->ai_next;
      return true;
    }
    close(fd);
  }
  socket_.reset();
  return false;
}

bool UdpTransport::Send(std::span<const uint8_t> datagram) {
  if (!socket_) return false;
  ssize_t sent;
  do {
    sent = send(socket_->fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(datagram.size());
}

ReceiveOutcome UdpTransport::Receive(std::vector<uint8_t>& datagram, int32_t timeoutMs) {
  if (!socket_) return ReceiveOutcome::Failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{socket_->fd, POLLIN, 0};
    const int ready = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReceiveOutcome::Failed;
    }
    if (ready == 0) return ReceiveOutcome::TimedOut;
    datagram.resize(kReceiveBuffer);
    const ssize_t got = recv(socket_->fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      datagram.clear();
      return ReceiveOutcome::Failed;
    }
    datagram.resize(static_cast<std::size_t>(got));
    return ReceiveOutcome::Datagram;
  }
}

void UdpTransport::Close() { socket_.reset(); }

std::optional<int64_t> UdpTransport::UtcNowMicroseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t UdpTransport::MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
