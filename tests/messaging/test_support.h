// Test helpers of the messaging tests: a recording logger, bounded waits, frame building, and a
// small TCP server on 127.0.0.1 (plain sockets, a free port, every wait bounded).
// Threads: RecordingLog may be written from any thread; a TestServer belongs to the test thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics/callback_logger.h"

namespace creel::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string ToText(std::span<const std::uint8_t> b) {
  return std::string(b.begin(), b.end());
}

inline Bytes Header(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

inline Bytes FrameOf(std::string_view payload) {
  Bytes out = Header(static_cast<std::int32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Waits until pred() holds, testing every few milliseconds, for at most `limit`.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// One event list shared by the logger and the test's own handlers, so that their order shows.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  [[nodiscard]] std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  [[nodiscard]] std::size_t Count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }
  [[nodiscard]] bool Contains(std::string_view event) const { return Count(event) > 0; }
  bool WaitFor(std::string_view event, std::size_t count = 1,
               std::chrono::milliseconds limit = 3000ms) const {
    return WaitUntil([&] { return Count(event) >= count; }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A CallbackLogger whose lines land in an EventLog as "<type word>: <message>" (the date and time
// cut off; for entries with an exception, the message up to the exception part).
inline std::shared_ptr<CallbackLogger> RecordingLogger(EventLog& events) {
  return std::make_shared<CallbackLogger>([&events](const std::string& line) {
    // "yyyy-MM-dd HH:mm:ss ffff | Type | message[ | 【异常消息】：...]\n"
    std::string rest = line.substr(line.find(" | ") + 3);
    const std::size_t bar = rest.find(" | ");
    std::string type = rest.substr(0, bar);
    std::string message = rest.substr(bar + 3);
    if (!message.empty() && message.back() == '\n') message.pop_back();
    const std::size_t exception = message.find(" | 【异常消息】：");
    if (exception != std::string::npos) message.resize(exception);
    events.Add(type + ": " + message);
  });
}

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  [[nodiscard]] int Get() const noexcept { return fd_; }
  [[nodiscard]] bool Valid() const noexcept { return fd_ >= 0; }
  void Reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A listening socket on 127.0.0.1 at a free port, and the connections it accepts.
class TestServer {
 public:
  explicit TestServer(int backlog = 8) : TestServer(0, backlog) {}
  // On a given port (0: a free one), taken again at once after an earlier server there closed
  // (a server restarted on its own port).
  TestServer(std::uint16_t port, int backlog) {
    listener_ = Fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!listener_.Valid()) throw std::runtime_error("socket failed");
    const int on = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = Loopback(port);
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.Get(), backlog) != 0) {
      throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }

  [[nodiscard]] std::uint16_t Port() const noexcept { return port_; }
  [[nodiscard]] std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

  // Accepts one connection within `limit`; false when none came.
  bool Accept(std::chrono::milliseconds limit = 3000ms) {
    pollfd p{listener_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    conn_ = Fd(::accept(listener_.Get(), nullptr, nullptr));
    return conn_.Valid();
  }

  // Writes all bytes to the accepted connection.
  void Write(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(conn_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("server write failed");
      sent += static_cast<std::size_t>(n);
    }
  }

  // Reads exactly n bytes within `limit`; what arrived when the time ran out or the peer closed.
  Bytes Read(std::size_t n, std::chrono::milliseconds limit = 3000ms) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::uint8_t> buf(65536);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{conn_.Get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t got = ::recv(conn_.Get(), buf.data(), std::min(buf.size(), n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
  }

  // True when the peer closed its side within `limit` (a read gives end of data).
  bool PeerClosed(std::chrono::milliseconds limit = 3000ms) {
    pollfd p{conn_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    std::uint8_t b = 0;
    return ::recv(conn_.Get(), &b, 1, MSG_PEEK) == 0;
  }

  void CloseConnection() { conn_.Reset(); }
  [[nodiscard]] int Listener() const noexcept { return listener_.Get(); }

 private:
  Fd listener_;
  Fd conn_;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once to find it free, then released).
inline std::uint16_t ClosedPort() {
  Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr = Loopback(0);
  ::bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A listener on 127.0.0.1 that never accepts and whose accept queue is already full, so that the
// handshake of a further connection gets no answer: a connect there runs into its time limit.
class UnansweringListener {
 public:
  UnansweringListener() : server_(0) {
    filler_ = Fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = Loopback(server_.Port());
    if (::connect(filler_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("filler connect failed");
    }
  }
  [[nodiscard]] std::string Endpoint() const { return server_.Endpoint(); }

 private:
  TestServer server_;
  Fd filler_;
};

}  // namespace creel::testing
