// The time server the user names on the command line: HOST[:PORT].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "timesync/sntp_packet.h"

struct TimeServer {
  std::string host;  // a name or an address, printable ASCII
  uint16_t port = kSntpDefaultPort;
  bool operator==(const TimeServer&) const = default;
};

// Reads "host", "host:port", "[IPv6]" or "[IPv6]:port"; an IPv6 address
// without brackets is taken whole, with the default port. The host may hold
// letters, digits and ". - _ : %" only (it is shown in the window and passed
// to the resolver); the port is 1 to 65535. Returns the error, or nothing
// with `server` filled in.
std::optional<std::string> ParseTimeServer(std::string_view text, TimeServer& server);
