#include "messaging/tcp/tcp_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/socket_base.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace creel::tcp {
namespace {

constexpr int kSocketBufferSize = 65'536;
// How long an attempt to one of a host's addresses has to itself before the next one starts.
constexpr std::chrono::milliseconds kNextAddressDelay{250};
constexpr const char* kSendWhere = "creel::tcp::TcpClient::Send";

[[noreturn]] void ThrowSystemError(int error) {
  throw TcpError(TcpErrorKind::Socket, std::error_code(error, std::system_category()).message(),
                 kSendWhere);
}

}  // namespace

struct TcpClient::Socket {
  asio::io_context io{1};
  asio::ip::tcp::socket socket{io};
};

class TcpClient::WriteTurn {
 public:
  // Waits for the turn until the deadline; Held() tells whether it came.
  WriteTurn(TcpClient& client, std::chrono::steady_clock::time_point deadline)
      : client_(client), held_(client_.TakeWriteTurn(deadline)) {}
  // Waits for the turn without limit.
  explicit WriteTurn(TcpClient& client) : client_(client), held_(true) { client_.TakeWriteTurn(); }
  ~WriteTurn() {
    if (held_) client_.GiveBackWriteTurn();
  }
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;

  [[nodiscard]] bool Held() const noexcept { return held_; }

 private:
  TcpClient& client_;
  bool held_ = false;
};

// The steps are members rather than WriteTurn's constructors and destructor, which the lock
// analysis does not look into.
bool TcpClient::TakeWriteTurn(std::chrono::steady_clock::time_point deadline) {
  UniqueLock lock(writeGate_);
  bool held = true;
  if (writing_) {
    ++writeWaiters_;
    while (writing_) {
      if (writeFree_.wait_until(lock.Native(), deadline) == std::cv_status::timeout) {
        held = !writing_;
        break;
      }
    }
    --writeWaiters_;
  }
  if (held) writing_ = true;
  return held;
}

void TcpClient::TakeWriteTurn() {
  UniqueLock lock(writeGate_);
  ++writeWaiters_;
  while (writing_) writeFree_.wait(lock.Native());
  --writeWaiters_;
  writing_ = true;
}

void TcpClient::GiveBackWriteTurn() {
  bool waited = false;
  {
    const MutexLock lock(writeGate_);
    writing_ = false;
    waited = writeWaiters_ > 0;
  }
  if (waited) writeFree_.notify_all();
}

TcpClient::TcpClient() : socket_(std::make_unique<Socket>()) {}

TcpClient::~TcpClient() {
  Dispose();
  if (receiver_.joinable() && receiver_.get_id() != std::this_thread::get_id()) receiver_.join();
  asio::error_code ignored;
  socket_->socket.close(ignored);
}

void TcpClient::AddConnectedHandler(ConnectedHandler handler) {
  connectedHandlers_.push_back(std::move(handler));
}

void TcpClient::AddReceivedHandler(ReceivedHandler handler) {
  receivedHandlers_.push_back(std::move(handler));
}

void TcpClient::AddDisconnectedHandler(DisconnectedHandler handler) {
  disconnectedHandlers_.push_back(std::move(handler));
}

void TcpClient::Setup(TcpConfig config) {
  if (GetState() != State::Created) throw std::logic_error("the TCP client is already set up");
  if (!config.endpoint_) throw std::logic_error("the TCP configuration has no remote endpoint");
  if (!config.factory_) throw std::logic_error("the TCP configuration has no framing factory");
  logger_ = std::move(config.logger_);
  plugins_ = std::move(config.plugins_);
  for (auto& plugin : plugins_) plugin->logger_ = logger_;
  endpoint_ = std::move(*config.endpoint_);
  resolver_ = std::move(config.resolver_);
  factory_ = std::move(config.factory_);
  sendTimeout_ = config.sendTimeout_;
  state_.store(State::SetUp, std::memory_order_release);
}

void TcpClient::Connect(int millisecondsTimeout) {
  switch (GetState()) {
    case State::Connected:
      return;
    case State::Created:
      throw std::logic_error("the TCP client is not set up");
    case State::Connecting:
      throw std::logic_error("a connection attempt of this TCP client is already running");
    case State::Closed:
    case State::Disposed:
      throw TcpError(TcpErrorKind::Closed, "The client is closed; it does not connect again.",
                     "creel::tcp::TcpClient::Connect");
    case State::SetUp:
      break;
  }

  framing_ = factory_();
  if (!framing_) throw std::logic_error("the framing factory made no framing layer");
  framing_->SetLogger(logger_);
  framing_->SetSink([this](std::span<const std::uint8_t> payload) { DispatchFrame(payload); });
  state_.store(State::Connecting, std::memory_order_release);

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(millisecondsTimeout, 0));
  std::vector<std::string> addresses{endpoint_.address};
  bool connected = false;
  try {
    if (resolver_) addresses = resolver_(endpoint_.address, deadline);
    if (std::optional<std::string> address = ConnectToAny(addresses, deadline)) {
      endpoint_.address = std::move(*address);
      connected = true;
    }
  } catch (...) {
    asio::error_code ignored;
    socket_->socket.close(ignored);
    state_.store(State::Closed, std::memory_order_release);
    throw;
  }
  if (!connected) {
    state_.store(State::Closed, std::memory_order_release);
    throw TcpError(TcpErrorKind::TimedOut, texts::kConnectFailed, "creel::tcp::TcpClient::Connect");
  }

  auto& socket = socket_->socket;
  asio::error_code ec;
  // From here on the socket is used with blocking calls only: reads wait in the system call
  // rather than in a poll loop, and a write that the socket takes whole is one call.
  socket.native_non_blocking(false, ec);
  if (!ec) {
    if (const int error = SetSocketSendTimeout(sendTimeout_)) {
      ec = asio::error_code(error, asio::error::get_system_category());
    }
  }
  if (ec) {
    asio::error_code ignored;
    socket.close(ignored);
    state_.store(State::Closed, std::memory_order_release);
    throw TcpError(TcpErrorKind::Socket, ec.message(), "creel::tcp::TcpClient::Connect");
  }

  state_.store(State::Connected, std::memory_order_release);
  FireConnected();
  // A callback may have disposed of the client already; then there is nothing to receive. A send
  // of a callback that ran out of time closed the connection: it ends here, as it would on the
  // receiving thread.
  if (IsConnected()) {
    receiver_ = std::thread([this] { ReceiveLoop(); });
  } else if (GetState() == State::Closed) {
    FireDisconnected();
  }
}

std::optional<std::string> TcpClient::ConnectToAny(const std::vector<std::string>& addresses,
                                                   std::chrono::steady_clock::time_point deadline) {
  struct Attempt {
    explicit Attempt(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    std::string address;
    bool done = false;
    asio::error_code result;
  };
  auto& io = socket_->io;
  std::vector<std::unique_ptr<Attempt>> attempts;
  std::size_t next = 0;
  auto nextStart = std::chrono::steady_clock::now();
  Attempt* winner = nullptr;
  // Closes every attempt but the winner and lets their handlers finish, so that none outlives
  // this call.
  const auto settle = [&] {
    for (auto& attempt : attempts) {
      if (attempt.get() == winner) continue;
      asio::error_code ignored;
      attempt->socket.close(ignored);  // a pending attempt ends with "aborted"
    }
    io.restart();
    io.run();
  };
  try {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const bool running = std::any_of(attempts.begin(), attempts.end(),
                                       [](const auto& attempt) { return !attempt->done; });
      if (next < addresses.size() && (!running || now >= nextStart) &&
          (attempts.empty() || now < deadline)) {
        // The next address: at once when every attempt so far has failed, else a moment after
        // the last one started, so that a slow first address does not use up the whole limit.
        asio::error_code ec;
        const asio::ip::address_v4 ip = asio::ip::make_address_v4(addresses[next], ec);
        ++next;
        if (ec) continue;  // not an IPv4 address: nothing to connect to
        auto attempt = std::make_unique<Attempt>(io);
        attempt->address = ip.to_string();
        auto& socket = attempt->socket;
        socket.open(asio::ip::tcp::v4(), ec);
        if (!ec) socket.set_option(asio::socket_base::send_buffer_size(kSocketBufferSize), ec);
        if (!ec) socket.set_option(asio::socket_base::receive_buffer_size(kSocketBufferSize), ec);
        if (!ec) socket.set_option(asio::ip::tcp::no_delay(false), ec);
        if (!ec) socket.set_option(asio::socket_base::keep_alive(false), ec);
        if (ec)
          throw TcpError(TcpErrorKind::Socket, ec.message(), "creel::tcp::TcpClient::Connect");
        Attempt* const raw = attempt.get();
        attempts.push_back(std::move(attempt));
        socket.async_connect(asio::ip::tcp::endpoint(ip, endpoint_.port),
                             [raw](const asio::error_code& e) {
                               raw->done = true;
                               raw->result = e;
                             });
        nextStart = now + kNextAddressDelay;
        continue;
      }
      if (!running && next >= addresses.size()) break;  // every address failed
      if (now >= deadline) break;
      const auto until = next < addresses.size() ? std::min(nextStart, deadline) : deadline;
      io.restart();
      io.run_one_until(until);
      const auto won = std::find_if(attempts.begin(), attempts.end(), [](const auto& attempt) {
        return attempt->done && !attempt->result;
      });
      if (won != attempts.end()) {
        winner = won->get();
        break;
      }
    }
  } catch (...) {
    winner = nullptr;
    settle();
    throw;
  }
  settle();
  if (winner == nullptr) return std::nullopt;
  socket_->socket = std::move(winner->socket);
  return winner->address;
}

void TcpClient::Send(std::span<const std::uint8_t> payload) {
  const auto deadline = std::chrono::steady_clock::now() + sendTimeout_;
  if (!framing_) throw TcpError(TcpErrorKind::NoFraming, texts::kNoFraming, kSendWhere);
  if (!IsConnected()) throw TcpError(TcpErrorKind::NotConnected, texts::kNotConnected, kSendWhere);
  const std::vector<std::uint8_t> frame = framing_->BuildFrame(payload);

  // The writer before us may be waiting for a peer that reads nothing; wait no longer than our
  // own limit. Running out of time here writes nothing: the stream is whole, and the writer that
  // holds it has a limit of its own.
  const WriteTurn turn(*this, deadline);
  if (!turn.Held()) throw TcpError(TcpErrorKind::TimedOut, texts::kSendTimedOut, kSendWhere);
  // A send that ran out of time may have closed the connection while we waited.
  if (!IsConnected() || !socket_->socket.is_open()) {
    throw TcpError(TcpErrorKind::NotConnected, texts::kNotConnected, kSendWhere);
  }
  WriteFrame(frame, deadline);
}

void TcpClient::WriteFrame(std::span<const std::uint8_t> frame,
                           std::chrono::steady_clock::time_point deadline) {
  // Blocking writes, each waiting for room at most the socket's send time-out, which is kept at
  // what is left of the deadline: a frame that fits, or fits once the peer has read a little, is
  // one write call; against a peer that reads nothing the call returns when the time is up, with
  // the frame partly written or not at all.
  const int fd = socket_->socket.native_handle();
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) CloseAfterSendTimeout();
    // Never past the deadline; and not so short that a call ends early, costing another.
    if (left < socketSendTimeout_ || left > socketSendTimeout_ + std::chrono::milliseconds(1)) {
      if (const int error = SetSocketSendTimeout(left)) ThrowSystemError(error);
    }
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    writeCalls_.fetch_add(1, std::memory_order_relaxed);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) throw TcpError(TcpErrorKind::SendIncomplete, texts::kSendIncomplete, kSendWhere);
    const int error = errno;
    // Out of time with nothing written (or interrupted): the deadline test above decides.
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) ThrowSystemError(error);
  }
}

int TcpClient::SetSocketSendTimeout(std::chrono::milliseconds timeout) noexcept {
  // A time-out of zero would mean none at all; callers pass at least one millisecond.
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>((timeout.count() % 1000) * 1000);
  if (::setsockopt(socket_->socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return errno;
  }
  socketSendTimeout_ = timeout;
  return 0;
}

void TcpClient::CloseAfterSendTimeout() {
  State expected = State::Connected;
  state_.compare_exchange_strong(expected, State::Closed, std::memory_order_acq_rel);
  // Shutting down wakes the receiving thread, which ends the connection (the disconnected
  // callbacks). The socket is not closed under us: closing takes the write turn, which we hold.
  asio::error_code ignored;
  socket_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  throw TcpError(TcpErrorKind::TimedOut, texts::kSendTimedOut, kSendWhere);
}

void TcpClient::Dispose() noexcept {
  const MutexLock lock(disposeMutex_);
  const State previous = state_.exchange(State::Disposed, std::memory_order_acq_rel);
  if (previous == State::Disposed) return;
  auto& socket = socket_->socket;
  asio::error_code ignored;
  // Shutting the socket down wakes the receiving thread (its read ends) and any blocked writer.
  if (socket.is_open()) socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  if (receiver_.joinable()) {
    // Called from one of the client's own callbacks: the receiving thread ends by itself once
    // the callback returns; the destructor joins it.
    if (receiver_.get_id() == std::this_thread::get_id()) return;
    receiver_.join();
  } else if (previous == State::Connected) {
    FireDisconnected();
  }
  const WriteTurn turn(*this);
  socket.close(ignored);
}

SocketSettings TcpClient::ReadSocketSettings() const {
  const auto& socket = socket_->socket;
  if (!socket.is_open()) {
    throw TcpError(TcpErrorKind::NotConnected, texts::kNotConnected,
                   "creel::tcp::TcpClient::ReadSocketSettings");
  }
  asio::socket_base::send_buffer_size sendBuffer;
  asio::socket_base::receive_buffer_size receiveBuffer;
  asio::ip::tcp::no_delay noDelay;
  asio::socket_base::keep_alive keepAlive;
  socket.get_option(sendBuffer);
  socket.get_option(receiveBuffer);
  socket.get_option(noDelay);
  socket.get_option(keepAlive);
  return {sendBuffer.value(), receiveBuffer.value(), noDelay.value(), keepAlive.value()};
}

void TcpClient::ReceiveLoop() noexcept {
  auto& socket = socket_->socket;
  for (;;) {
    std::span<std::uint8_t> buffer;
    try {
      buffer = framing_->ReceiveBuffer();
    } catch (const std::exception& e) {
      LogException(e);
      break;
    }
    asio::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
    if (ec) break;  // closed by the server, failed, or shut down by Dispose
    try {
      framing_->Commit(n, FixedHeaderFraming::Clock::now());
    } catch (const std::exception& e) {
      LogException(e);
      break;
    }
  }
  State expected = State::Connected;
  state_.compare_exchange_strong(expected, State::Closed, std::memory_order_acq_rel);
  FireDisconnected();
}

template <class F>
void TcpClient::RunLogged(F&& f) const noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    LogException(e);
  } catch (...) {
    LogUnknown();
  }
}

void TcpClient::DispatchFrame(std::span<const std::uint8_t> payload) {
  PluginEvent event;
  for (auto& plugin : plugins_) {
    RunLogged([&] { plugin->OnReceivedFrame(*this, payload, event); });
    if (event.Handled) return;
  }
  // A handler's failure goes to the framing layer, which logs it and drops the rest of the read.
  for (auto& handler : receivedHandlers_) handler(*this, payload);
}

void TcpClient::FireConnected() {
  PluginEvent event;
  for (auto& plugin : plugins_) {
    RunLogged([&] { plugin->OnConnected(*this, event); });
    if (event.Handled) return;
  }
  for (auto& handler : connectedHandlers_) RunLogged([&] { handler(*this); });
}

void TcpClient::FireDisconnected() noexcept {
  if (disconnectFired_.exchange(true, std::memory_order_acq_rel)) return;
  PluginEvent event;
  for (auto& plugin : plugins_) {
    RunLogged([&] { plugin->OnDisconnected(*this, event); });
    if (event.Handled) return;
  }
  for (auto& handler : disconnectedHandlers_) RunLogged([&] { handler(*this); });
}

void TcpClient::LogException(const std::exception& e) const noexcept {
  if (logger_) logger_->Exception(e);
}

void TcpClient::LogUnknown() const noexcept {
  if (logger_) logger_->Error(this, "a callback of the TCP client failed with an unknown error");
}

}  // namespace creel::tcp
