// Helpers for the feedback server's tests: a feedback row, a temporary folder, a log capture,
// the real server running in-process on a free 127.0.0.1 port, and a plain blocking test client
// with bounded waits. Each helper owns what it creates and cleans it up. LogCapture may be
// written from any thread; the others belong to the test's thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "messaging/encode_tool.h"
#include "server/feedback_server.h"
#include "server/feedback_store.h"
#include "tests/support/temp_dir.h"

namespace creel::server::testing {

using namespace std::chrono_literals;

using creel::testing::TempDir;

class LogCapture {
 public:
  [[nodiscard]] FeedbackServer::LogSink Sink() {
    return [this](LogLevel, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits until `count` lines contain `part`; false when that does not happen in time.
  bool WaitFor(std::string_view part, std::size_t count = 1,
               std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return CountLocked(part) >= count; });
  }
  [[nodiscard]] std::size_t Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return CountLocked(part);
  }

 private:
  [[nodiscard]] std::size_t CountLocked(std::string_view part) const {
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The real server on a free port of 127.0.0.1, served by a thread of its own until Stop.
class RunningServer {
 public:
  // On `port` when given (a second server sharing a port), else on a free one.
  RunningServer(ServerOptions options, LogCapture& log, std::uint16_t port = 0)
      : server_(Prepare(std::move(options), port), log.Sink()),
        thread_([this] { server_.Run(); }) {}
  ~RunningServer() { Stop(); }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  [[nodiscard]] std::uint16_t Port() const { return server_.Port(); }
  [[nodiscard]] FeedbackServer::Stats Stats() const { return server_.GetStats(); }
  [[nodiscard]] CommitQueue::Stats CommitStats() const { return server_.CommitStats(); }
  // Asks the server to stop and waits until Run has returned.
  void Stop() {
    if (thread_.joinable()) {
      server_.Stop();
      thread_.join();
    }
  }

 private:
  static ServerOptions Prepare(ServerOptions options, std::uint16_t port) {
    options.address = "127.0.0.1";
    options.port = port;
    return options;
  }
  FeedbackServer server_;
  std::thread thread_;
};

// A feedback row as the server stores one, received now.
inline FeedbackRecord Row(std::string text, std::string sender = "127.0.0.1:4000") {
  FeedbackRecord r;
  r.receivedAt = UtcTimestamp();
  r.sender = std::move(sender);
  r.text = std::move(text);
  return r;
}

inline std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame;
  frame.reserve(4 + payload.size());
  for (int shift = 0; shift < 32; shift += 8)
    frame.push_back(static_cast<std::uint8_t>(n >> shift));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

inline std::vector<std::uint8_t> LengthHeader(std::int32_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

inline std::vector<std::uint8_t> FeedbackPayload(const std::string& text) {
  return EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(text)));
}

inline std::vector<std::uint8_t> FeedbackFrame(const std::string& text) {
  return Frame(FeedbackPayload(text));
}

inline std::string AnswerText() { return kFeedbackAnswer; }

// A blocking TCP client for 127.0.0.1 whose every wait is bounded.
class TestClient {
 public:
  enum class Status { Frame, Timeout, Closed };
  struct Read {
    Status status = Status::Timeout;
    std::string payload;
  };

  // Connects to 127.0.0.1:`port`, from `from` (another loopback address such as 127.0.0.2, which
  // Linux routes to itself) when given.
  explicit TestClient(std::uint16_t port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        throw std::runtime_error(std::string("cannot bind a client socket to ") + from);
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The client's own port: the server records the sender as 127.0.0.1:<this>.
  [[nodiscard]] std::uint16_t LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  // Returns false when the peer has gone (the write failed).
  bool Send(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool SendFeedback(const std::string& text) { return Send(FeedbackFrame(text)); }

  // Reads one whole frame; Timeout when it has not arrived in time, Closed on end of stream.
  Read ReadFrame(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Read result;
    while (true) {
      if (buffer_.size() >= 4) {
        const std::uint32_t n =
            static_cast<std::uint8_t>(buffer_[0]) | (static_cast<std::uint8_t>(buffer_[1]) << 8) |
            (static_cast<std::uint8_t>(buffer_[2]) << 16) |
            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[3])) << 24);
        if (buffer_.size() >= 4 + static_cast<std::size_t>(n)) {
          result.status = Status::Frame;
          result.payload = buffer_.substr(4, n);
          buffer_.erase(0, 4 + static_cast<std::size_t>(n));
          return result;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return result;  // Timeout
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        result.status = Status::Closed;
        return result;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Reads an answer and says whether it is the server's confirmation.
  bool ReadAnswer(std::chrono::milliseconds timeout = 5s) {
    const Read read = ReadFrame(timeout);
    return read.status == Status::Frame && read.payload == AnswerText();
  }
  // Waits for the server to close the connection, dropping whatever frames come first.
  bool WaitClosed(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (ReadFrame(std::max(left, std::chrono::milliseconds(1))).status == Status::Closed)
        return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace creel::server::testing
