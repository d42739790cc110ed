// IpEndpoint: a remote IPv4 address and TCP port, given as the text "address:port"
// (for example "127.0.0.1:7790"). The address is four decimal numbers 0-255 joined by dots; the
// port a decimal number 1-65535.
// Ownership: a plain value. Threads: any.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace creel::tcp {

struct IpEndpoint {
  std::string address;  // the dotted address text, as given
  std::uint16_t port = 0;

  // Throws TcpError naming the text when it is not a usable IPv4 endpoint.
  [[nodiscard]] static IpEndpoint Parse(std::string_view text);
  // "address:port".
  [[nodiscard]] std::string ToString() const;
};

}  // namespace creel::tcp
