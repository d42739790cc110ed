// TcpClient: one TCP connection over IPv4 to a remote endpoint, carrying length-prefixed frames
// (FixedHeaderFraming). It never reconnects: once a connection is closed or an attempt has
// failed, the client stays unconnected for good.
//
//   auto client = std::make_shared<TcpClient>();
//   client->AddConnectedHandler(...); client->AddReceivedHandler(...);
//   client->Setup(std::move(config));   // TcpConfig: plug-ins, logger, endpoint, framing
//   client->Connect(5000);              // blocks; throws TcpError "The operation has timed out."
//   client->Send(payload);              // one frame, written whole on the caller's thread,
//                                       // within the send time limit (TcpConfig, 5,000 ms)
//   client->Dispose();                  // also done by the destructor
//
// Connect: makes a new framing layer with the factory, opens the socket (send and receive
// buffers 65,536 bytes, no-delay off, keep-alive off, no local bind) and waits for the
// connection at most the given time. A refusal ends the attempt at once; a refusal, a failure or
// the time running out all throw TcpError "The operation has timed out." and close the client.
// On success it calls the plug-ins' connected callbacks and then the connected handlers on the
// calling thread, then starts the receiving thread, and returns. Connecting a connected client
// returns at once; a closed one throws TcpError.
// Receiving thread: reads of at most 65,536 bytes go to the framing layer; each frame goes to
// the plug-ins' received-frame callbacks and then to the received handlers. When the server
// closes the connection or a read fails, the client is closed and the plug-ins' disconnected
// callbacks run (once per connection).
// Send: builds the frame and hands it to the socket on the caller's thread, in blocking writes
// that wait for room no longer than the time left; a frame the socket takes at once (or once the
// peer has read a little) costs one write call. Writes of different threads never interleave: a
// Send waits for the one before it. The whole Send, that wait included, has a time limit
// (TcpConfig's SetSendTimeout, 5,000 ms by default): a peer that stops reading fills the socket
// buffers, and then Send waits for room no longer than that. When the time runs out the
// connection is closed (a frame may be half written, so the stream cannot go on): the client
// turns Closed at once, the receiving thread ends and the plug-ins' disconnected callbacks run
// once, on that thread (on the thread of Connect for a send of a connected handler), and Send
// throws TcpError "The operation has timed out.". A Send whose time runs out while it waits for
// another thread's Send fails the same way but writes nothing and leaves the connection to that
// Send, which has a limit of its own. Other failures are TcpError with the layer's texts:
// "数据处理适配器为空，可能客户端已掉线。" before any connection attempt, "客户端没有连接。" when
// not connected, the oversize text of the framing layer, "发送数据不完全" when the socket takes no
// bytes, else the socket's own error.
// Dispose: closes an open connection (the disconnected callbacks run, on the receiving thread)
// and waits for the receiving thread.
//
// Ownership: the client owns its socket, its receiving thread, its framing layer, its plug-ins and
// handlers, and shares the registered logger (it keeps it alive).
// Threads: AddConnectedHandler, AddReceivedHandler, Setup and Connect on one thread, handlers
// before Connect; Send from any thread once Connect has returned (and from the connected
// handlers); IsConnected and the accessors from any thread; Dispose from any thread but the
// client's own callbacks (a callback must not destroy the client). Received handlers and the
// receiving-side plug-in callbacks run on the receiving thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/callback_logger.h"
#include "messaging/tcp/fixed_header_framing.h"
#include "messaging/tcp/ip_endpoint.h"
#include "messaging/tcp/tcp_config.h"
#include "messaging/tcp/tcp_error.h"
#include "messaging/tcp/tcp_plugin.h"

namespace creel::tcp {

// The socket's settings as the operating system reports them.
struct SocketSettings {
  int sendBufferSize = 0;
  int receiveBufferSize = 0;
  bool noDelay = false;
  bool keepAlive = false;
};

class TcpClient {
 public:
  using ConnectedHandler = std::function<void(TcpClient& client)>;
  // payload: one complete frame's payload, valid only during the call.
  using ReceivedHandler =
      std::function<void(TcpClient& client, std::span<const std::uint8_t> payload)>;

  enum class State : std::uint8_t { Created, SetUp, Connecting, Connected, Closed, Disposed };

  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void AddConnectedHandler(ConnectedHandler handler);
  void AddReceivedHandler(ReceivedHandler handler);

  // Applies the configuration. Throws std::logic_error when the client is already set up or the
  // configuration has no endpoint or no framing factory.
  void Setup(TcpConfig config);

  void Connect(int millisecondsTimeout);
  void Send(std::span<const std::uint8_t> payload);
  void Dispose() noexcept;

  [[nodiscard]] State GetState() const noexcept { return state_.load(std::memory_order_acquire); }
  [[nodiscard]] bool IsConnected() const noexcept { return GetState() == State::Connected; }

  // The remote endpoint's address text and port (empty and 0 before Setup).
  [[nodiscard]] const std::string& RemoteAddress() const noexcept { return endpoint_.address; }
  [[nodiscard]] std::uint16_t RemotePort() const noexcept { return endpoint_.port; }
  [[nodiscard]] const std::shared_ptr<CallbackLogger>& Logger() const noexcept { return logger_; }
  // The time limit of one Send (the configuration's).
  [[nodiscard]] std::chrono::milliseconds SendTimeout() const noexcept { return sendTimeout_; }
  // The framing layer of the latest connection attempt (nullptr before any).
  [[nodiscard]] const FixedHeaderFraming* Framing() const noexcept { return framing_.get(); }

  // The connected socket's settings. Throws TcpError when there is no open socket.
  [[nodiscard]] SocketSettings ReadSocketSettings() const;
  // Write calls made on the socket so far (a frame the socket takes whole costs one).
  [[nodiscard]] std::uint64_t WriteCallCount() const noexcept {
    return writeCalls_.load(std::memory_order_relaxed);
  }

 private:
  struct Socket;  // the Asio side

  void ReceiveLoop() noexcept;
  // The right to write to (or close) the socket: one thread at a time. Taking it may wait for a
  // deadline (a Send) or without limit (Dispose, once the socket is shut down).
  class WriteTurn;
  // Writes the whole frame by the deadline; the write turn held. Throws TcpError.
  void WriteFrame(std::span<const std::uint8_t> frame,
                  std::chrono::steady_clock::time_point deadline);
  // Sets the socket's send time-out (SO_SNDTIMEO; at least 1 ms); 0, or the system's error number.
  // Connect, then the write turn's holder.
  [[nodiscard]] int SetSocketSendTimeout(std::chrono::milliseconds timeout) noexcept;
  // Ends a connection whose send ran out of time and throws the time-out failure; the write turn
  // held.
  [[noreturn]] void CloseAfterSendTimeout();
  void DispatchFrame(std::span<const std::uint8_t> payload);
  void FireConnected();
  void FireDisconnected() noexcept;
  void LogException(const std::exception& e) const noexcept;
  void LogUnknown() const noexcept;
  // Runs f; a failure it throws is written to the logger as an exception entry and goes no further.
  template <class F>
  void RunLogged(F&& f) const noexcept;

  std::unique_ptr<Socket> socket_;
  std::atomic<State> state_{State::Created};
  std::shared_ptr<CallbackLogger> logger_;
  std::vector<std::unique_ptr<TcpPlugin>> plugins_;
  std::vector<ConnectedHandler> connectedHandlers_;
  std::vector<ReceivedHandler> receivedHandlers_;
  IpEndpoint endpoint_;
  FramingFactory factory_;
  std::unique_ptr<FixedHeaderFraming> framing_;

  std::thread receiver_;
  std::chrono::milliseconds sendTimeout_ = TcpConfig::kDefaultSendTimeout;
  // The write turn: a flag under a mutex rather than a timed mutex, so that the wait for it is a
  // condition variable's, which every tool of ours understands.
  std::mutex writeGate_;
  std::condition_variable writeFree_;
  bool writing_ = false;     // guarded by writeGate_
  int writeWaiters_ = 0;     // threads waiting for the turn; guarded by writeGate_
  std::chrono::milliseconds socketSendTimeout_{0};  // what the socket has; the turn's holder
  std::mutex disposeMutex_;  // one Dispose at a time
  std::atomic<bool> disconnectFired_{false};
  std::atomic<std::uint64_t> writeCalls_{0};
};

}  // namespace creel::tcp
