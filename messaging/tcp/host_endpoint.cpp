/*
 * Checks and splits "host:port" texts and looks host names up with a time limit. Parse accepts a
 * host that passes either the IPv4 or the host-name test, together with a port from 1 to 65535.
 * The resolver returns a dotted address as it is; for a name it takes one of a limited number of
 * slots, starts a detached helper thread for the blocking system call and waits for it until the
 * deadline. Caller and helper share a reference-counted record, so the helper can finish after its
 * caller has given up.
 */
#include "messaging/tcp/host_endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "messaging/tcp/tcp_error.h"

namespace creel::tcp {
namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

// A decimal number of 1 to `digits` digits with no sign, no spaces and no leading zeros.
bool ParseNumber(std::string_view text, std::size_t digits, unsigned max, unsigned& out) {
  // The length limit also keeps the conversion from overflowing: callers allow at most 5 digits,
  // and 99999 fits in unsigned.
  if (text.empty() || text.size() > digits) return false;
  // A lone "0" passes, while "00" and "01" do not.
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

// The ranges are spelled out so that the result does not depend on the locale; bytes outside ASCII
// are refused.
bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Look-ups still waiting for the system (their helper threads).
std::atomic<int> pendingLookups{0};

// What a look-up's helper hands back; shared so that either side may go first.
struct Lookup {
  // Guards finished and addresses, which the helper writes and the waiting caller reads.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<std::string> addresses;
};

// Blocks for as long as the system takes. A failed look-up and one without usable addresses both
// give an empty list.
std::vector<std::string> SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* at = found; at != nullptr && addresses.size() < kMaxAddresses;
       at = at->ai_next) {
    if (at->ai_family != AF_INET || at->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    std::string address(text);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(std::move(address));
    }
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace

bool IsIpv4Text(std::string_view text) noexcept {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part == 3;
    // The first three parts must be followed by a dot and the fourth must not. "1.2.3" fails at
    // the third part, "1.2.3.4.5" at the fourth.
    if (last != (dot == std::string_view::npos)) return false;
    unsigned octet = 0;
    if (!ParseNumber(text.substr(0, dot), 3, 255, octet)) return false;
    if (!last) text.remove_prefix(dot + 1);
  }
  return true;
}

bool IsHostNameText(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxNameLength) return false;
  std::string_view lastLabel;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    // An empty label means a leading dot, a trailing dot or two dots in a row, so a fully
    // qualified name ending in a dot is refused.
    if (label.empty() || label.size() > kMaxLabelLength) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), IsLabelCharacter)) return false;
    lastLabel = label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A name whose last label is a number is a mistyped address, not a name.
  return !std::all_of(lastLabel.begin(), lastLabel.end(),
                      [](char c) { return c >= '0' && c <= '9'; });
}

HostEndpoint HostEndpoint::Parse(std::string_view text) {
  // Splits at the last colon. Any earlier colon stays in the host part and is refused there, since
  // neither test allows one.
  const std::size_t colon = text.rfind(':');
  unsigned port = 0;
  // The order of the tests matters: the substrings are taken only once a colon is known to exist.
  // Port 0 needs its own test because ParseNumber accepts it.
  if (colon == std::string_view::npos ||
      !(IsIpv4Text(text.substr(0, colon)) || IsHostNameText(text.substr(0, colon))) ||
      !ParseNumber(text.substr(colon + 1), 5, 65535, port) || port == 0) {
    throw TcpError(TcpErrorKind::BadEndpoint,
                   "The remote endpoint \"" + std::string(text) +
                       "\" is not a usable IPv4 address or host name and port (like "
                       "127.0.0.1:7790).",
                   "creel::tcp::HostEndpoint::Parse");
  }
  return HostEndpoint{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

bool HostEndpoint::IsAddress() const { return IsIpv4Text(host); }

std::string HostEndpoint::ToString() const { return host + ":" + std::to_string(port); }

Resolver SystemResolver() {
  return [](const std::string& host, std::chrono::steady_clock::time_point deadline) {
    constexpr const char* kWhere = "creel::tcp::SystemResolver";
    // A dotted address needs no look-up, so it takes no slot and ignores the deadline.
    if (IsIpv4Text(host)) return std::vector<std::string>{host};
    // The slot is taken before the helper starts, so that the bound holds for any number of
    // callers.
    int pending = pendingLookups.load(std::memory_order_relaxed);
    // A failed exchange reloads pending, so the limit is tested again before each try. If two
    // callers both see 3, one raises it to 4 and the other then finds 4 and throws.
    do {
      if (pending >= kMaxPendingLookups) {
        throw TcpError(TcpErrorKind::TimedOut, texts::kTimedOut, kWhere);
      }
    } while (
        !pendingLookups.compare_exchange_weak(pending, pending + 1, std::memory_order_acq_rel));
    auto lookup = std::make_shared<Lookup>();
    try {
      // lookup and host are captured by value because the detached thread may outlive the caller
      // and its arguments.
      std::thread([lookup, host] {
        std::vector<std::string> addresses;
        // An exception leaving a thread's function would terminate the process, so it ends here.
        try {
          addresses = SystemLookup(host);
        } catch (...) {
          addresses.clear();  // out of memory: as if nothing was found
        }
        {
          // Setting finished under the lock keeps the notification from falling between the
          // caller's test of it and its going to sleep.
          const std::lock_guard lock(lookup->mutex);
          lookup->addresses = std::move(addresses);
          lookup->finished = true;
        }
        lookup->done.notify_all();
        // The helper gives the slot back, not the caller, so a look-up whose caller timed out
        // still counts until the system answers.
        pendingLookups.fetch_sub(1, std::memory_order_acq_rel);
      }).detach();
    } catch (...) {
      // The thread did not start, so no helper will return the slot.
      pendingLookups.fetch_sub(1, std::memory_order_acq_rel);
      throw;
    }
    std::unique_lock lock(lookup->mutex);
    // The condition is tested before waiting and again at the deadline, so a result that is
    // already there is used even if the deadline has passed.
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
      throw TcpError(TcpErrorKind::TimedOut, texts::kTimedOut, kWhere);
    }
    if (lookup->addresses.empty()) {
      throw TcpError(TcpErrorKind::NameNotFound,
                     "The host name \"" + host + "\" has no IPv4 address.", kWhere);
    }
    // The explicit move is needed because addresses is a member of a shared object, which a plain
    // return would copy. The helper no longer touches it once finished is set.
    return std::move(lookup->addresses);
  };
}

}  // namespace creel::tcp
