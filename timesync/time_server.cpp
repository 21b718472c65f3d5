#include "timesync/time_server.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxHostLength = 253;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':' || c == '%';
}

std::optional<uint16_t> ReadPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<std::string> ParseTimeServer(std::string_view text, TimeServer& server) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return "missing ']' after the IPv6 address";
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return "unexpected text after ']'";
      port = rest.substr(1);
      hasPort = true;
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) return "no host name";
  if (host.size() > kMaxHostLength) return "host name too long";
  if (!std::all_of(host.begin(), host.end(), HostCharacter)) return "host name with a character that is not allowed";
  TimeServer parsed{std::string(host)};
  if (hasPort) {
    const auto value = ReadPort(port);
    if (!value) return "port must be a number from 1 to 65535";
    parsed.port = *value;
  }
  server = std::move(parsed);
  return std::nullopt;
}
