// HostEndpoint: a remote host and TCP port given as the text "host:port", where the host is either
// a dotted IPv4 address (as IpEndpoint takes it) or a DNS host name ("fish.example.org",
// "localhost"): labels of letters, digits and hyphens, 1 to 63 characters each, not starting or
// ending with a hyphen, at most 253 characters in all, the last label not all digits (so that a
// short or over-long dotted number is never taken for a name). The port is a decimal number
// 1-65535.
//
// Resolver: finds the IPv4 addresses of a host name, waiting no longer than a deadline.
// SystemResolver asks the system's resolver on a helper thread of its own, so that the caller
// returns at its deadline even when a name server never answers; the helper ends by itself when
// the system gives up. At most kMaxPendingLookups such helpers run at once.
//
// Ownership: plain values and functions. Threads: any.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace creel::tcp {

struct HostEndpoint {
  std::string host;  // the address or name text, as given
  std::uint16_t port = 0;

  // Throws TcpError BadEndpoint naming the text when it is neither an IPv4 endpoint nor a host
  // name and port.
  [[nodiscard]] static HostEndpoint Parse(std::string_view text);
  // Whether the host is a dotted IPv4 address rather than a name.
  [[nodiscard]] bool IsAddress() const;
  // "host:port".
  [[nodiscard]] std::string ToString() const;
};

// Whether text is a dotted IPv4 address (four decimal numbers 0-255, no leading zeros).
[[nodiscard]] bool IsIpv4Text(std::string_view text) noexcept;
// Whether text is a host name as above (a dotted IPv4 address is not one).
[[nodiscard]] bool IsHostNameText(std::string_view text) noexcept;

// The IPv4 addresses of host (dotted texts, in the order the resolver gives them, each once, at
// most kMaxAddresses), found by the deadline. Throws TcpError: TimedOut ("The operation has timed
// out.") when the deadline passes first; NameNotFound when the name has no IPv4 address.
using Resolver = std::function<std::vector<std::string>(
    const std::string& host, std::chrono::steady_clock::time_point deadline)>;

inline constexpr std::size_t kMaxAddresses = 16;
inline constexpr int kMaxPendingLookups = 4;

// The system's resolver (getaddrinfo, IPv4 only). While kMaxPendingLookups earlier look-ups are
// still waiting for the system, a new one fails at once with TimedOut rather than start another.
[[nodiscard]] Resolver SystemResolver();

}  // namespace creel::tcp
