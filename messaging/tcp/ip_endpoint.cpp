/*
 * Parse splits the text at its last colon, has IsIpv4 check the left part and ParseNumber the
 * port, and throws if either fails; with leading zeros refused, ToString gives back exactly the
 * text that was parsed.
 */
#include "messaging/tcp/ip_endpoint.h"

#include <charconv>
#include <string>

#include "messaging/tcp/tcp_error.h"

namespace creel::tcp {
namespace {

// A decimal number of 1 to `digits` digits with no sign, no spaces and no leading zeros.
bool ParseNumber(std::string_view text, std::size_t digits, unsigned max, unsigned& out) {
  // The length cap bounds the value before conversion: five digits reach at most 99999, which the
  // max test then turns down.
  if (text.empty() || text.size() > digits) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

bool IsIpv4(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part == 3;
    // Parts 0 to 2 need a dot after them and part 3 must have none: "1.2.3" fails at part 2,
    // "1.2.3.4.5" at part 3.
    if (last != (dot == std::string_view::npos)) return false;
    unsigned octet = 0;
    if (!ParseNumber(text.substr(0, dot), 3, 255, octet)) return false;
    if (!last) text.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace

IpEndpoint IpEndpoint::Parse(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  unsigned port = 0;
  // A lone "0" passes ParseNumber, so port 0 needs its own test.
  if (colon == std::string_view::npos || !IsIpv4(text.substr(0, colon)) ||
      !ParseNumber(text.substr(colon + 1), 5, 65535, port) || port == 0) {
    throw TcpError(TcpErrorKind::BadEndpoint,
                   "The remote endpoint \"" + std::string(text) +
                       "\" is not a usable IPv4 address and port (like 127.0.0.1:7790).",
                   "creel::tcp::IpEndpoint::Parse");
  }
  return IpEndpoint{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

std::string IpEndpoint::ToString() const { return address + ":" + std::to_string(port); }

}  // namespace creel::tcp
