// TcpClient: one TCP connection over IPv4 to a remote endpoint, carrying length-prefixed frames
// (FixedHeaderFraming). It never reconnects: once a connection is closed or an attempt has
// failed, the client stays unconnected for good.
//
//   auto client = std::make_shared<TcpClient>();
//   client->AddConnectedHandler(...); client->AddReceivedHandler(...);
//   client->Setup(std::move(config));   // TcpConfig: plug-ins, logger, endpoint, framing
//   client->Connect(5000);              // blocks
//   client->Send(payload);              // one frame, written whole on the caller's thread
//   client->Dispose();                  // also done by the destructor
//
// Failures are TcpError (with a TcpErrorKind and the layer's texts), or std::logic_error for a
// call out of order. Each operation says below what it throws and which thread may call it.
// Ownership: the client owns its socket, its receiving thread, its framing layer, its plug-ins and
// handlers, and shares the registered logger (it keeps it alive).
// Threads: received handlers and the receiving-side plug-in callbacks run on the client's
// receiving thread; a callback must not destroy the client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/callback_logger.h"
#include "host/thread_safety.h"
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
  using DisconnectedHandler = std::function<void(TcpClient& client)>;

  enum class State : std::uint8_t { Created, SetUp, Connecting, Connected, Closed, Disposed };

  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Handlers are called in the order added: connected handlers on the thread of Connect, after
  // the plug-ins' connected callbacks; received handlers on the receiving thread, after the
  // plug-ins' received-frame callbacks. The thread that sets the client up, before Connect.
  void AddConnectedHandler(ConnectedHandler handler);
  void AddReceivedHandler(ReceivedHandler handler);
  // Called once when a connection that was established ends (the server closed it, a read or a
  // send failed, or Dispose closed it), after the plug-ins' disconnected callbacks, on the thread
  // that ends it (usually the receiving thread). A handler's failure is written to the logger.
  void AddDisconnectedHandler(DisconnectedHandler handler);

  // Applies the configuration; the client takes its plug-ins and shares its logger. Throws
  // std::logic_error when the client is already set up or the configuration has no endpoint or
  // no framing factory. The thread that sets the client up.
  void Setup(TcpConfig config);

  // Makes a new framing layer with the factory, opens the socket (send and receive buffers
  // 65,536 bytes, no-delay off, keep-alive off, no local bind) and waits for the connection at
  // most the given time; a refusal ends the wait at once. A host name (TcpConfig::SetRemoteHost)
  // is first looked up within the same time, and its addresses are tried in the resolver's
  // order, the next one once the earlier have failed or 250 ms after the last started (the
  // earlier going on), until one connects; the first to connect is taken. On success it runs
  // the plug-ins' connected callbacks and then the connected handlers on the calling thread, starts
  // the receiving thread and returns. Connecting a connected client returns at once. Throws, and
  // closes the client for good:
  //   TcpError TimedOut ("The operation has timed out.") when the connect is refused, fails or
  //     runs out of time (the name's look-up included);
  //   TcpError NameNotFound when a host name has no IPv4 address;
  //   TcpError Socket (the socket's own message) when the socket cannot be opened or set up.
  // Throws TcpError Closed for a closed or disposed client, std::logic_error before Setup or
  // during another attempt. The thread that set the client up.
  void Connect(int millisecondsTimeout);

  // Builds one frame and writes it whole on the caller's thread, in blocking writes; a frame the
  // socket takes at once (or once the peer has read a little) costs one write call. Writes of
  // different threads never interleave: a Send waits for the one before it. The whole Send, that
  // wait included, has the time limit of SendTimeout() (TcpConfig, 5,000 ms by default).
  // Throws TcpError:
  //   NoFraming ("数据处理适配器为空，可能客户端已掉线。") before any connection attempt;
  //   NotConnected ("客户端没有连接。") when not connected;
  //   Oversize (the framing layer's text) for a payload above its limit;
  //   TimedOut ("The operation has timed out.") when the time runs out. While writing, the
  //     connection is then closed (a frame may be half written): the client turns Closed at
  //     once, the receiving thread ends and the plug-ins' disconnected callbacks run once, on
  //     that thread (on the thread of Connect for a send of a connected handler). While waiting
  //     for another thread's Send, nothing is written and the connection is left to that Send;
  //   SendIncomplete ("发送数据不完全") when the socket takes no bytes;
  //   Socket (the socket's own message) for any other failed write.
  // Any thread once Connect has returned, and the connected handlers.
  void Send(std::span<const std::uint8_t> payload) CREEL_EXCLUDES(writeGate_);

  // Closes an open connection (the disconnected callbacks run, on the receiving thread) and
  // waits for the receiving thread; later calls do nothing. Any thread but the client's own
  // callbacks.
  void Dispose() noexcept CREEL_EXCLUDES(disposeMutex_, writeGate_);

  // The state and the accessors below: any thread.
  [[nodiscard]] State GetState() const noexcept { return state_.load(std::memory_order_acquire); }
  [[nodiscard]] bool IsConnected() const noexcept { return GetState() == State::Connected; }

  // The remote endpoint's address text and port (empty and 0 before Setup). For a host name: the
  // name until a connection is made, then the IPv4 address it connected to. Set by Connect
  // before any callback of the connection runs.
  [[nodiscard]] const std::string& RemoteAddress() const noexcept { return endpoint_.address; }
  [[nodiscard]] std::uint16_t RemotePort() const noexcept { return endpoint_.port; }
  [[nodiscard]] const std::shared_ptr<CallbackLogger>& Logger() const noexcept { return logger_; }
  // The time limit of one Send (the configuration's).
  [[nodiscard]] std::chrono::milliseconds SendTimeout() const noexcept { return sendTimeout_; }
  // The framing layer of the latest connection attempt (nullptr before any).
  [[nodiscard]] const FixedHeaderFraming* Framing() const noexcept { return framing_.get(); }

  // The connected socket's settings. Throws TcpError NotConnected when there is no open socket.
  // Any thread.
  [[nodiscard]] SocketSettings ReadSocketSettings() const;
  // Write calls made on the socket so far (a frame the socket takes whole costs one).
  [[nodiscard]] std::uint64_t WriteCallCount() const noexcept {
    return writeCalls_.load(std::memory_order_relaxed);
  }

 private:
  struct Socket;  // the Asio side

  // The receiving thread: reads of at most 65,536 bytes go to the framing layer, and each frame
  // to the plug-ins' received-frame callbacks and then to the received handlers. When the server
  // closes the connection or a read fails, the client is closed and the plug-ins' disconnected
  // callbacks run (once per connection).
  void ReceiveLoop() noexcept;
  // The right to write to (or close) the socket: one thread at a time. Taking it may wait for a
  // deadline (a Send) or without limit (Dispose, once the socket is shut down).
  class WriteTurn;
  // The write turn's steps, for WriteTurn. Waits for the turn until the deadline; whether it came.
  [[nodiscard]] bool TakeWriteTurn(std::chrono::steady_clock::time_point deadline)
      CREEL_EXCLUDES(writeGate_);
  // Waits for the turn without limit.
  void TakeWriteTurn() CREEL_EXCLUDES(writeGate_);
  void GiveBackWriteTurn() CREEL_EXCLUDES(writeGate_);
  // Writes the whole frame by the deadline; the write turn held. Throws TcpError.
  void WriteFrame(std::span<const std::uint8_t> frame,
                  std::chrono::steady_clock::time_point deadline);
  // Sets the socket's send time-out (SO_SNDTIMEO; at least 1 ms); 0, or the system's error number.
  // Connect, then the write turn's holder.
  [[nodiscard]] int SetSocketSendTimeout(std::chrono::milliseconds timeout) noexcept;
  // Ends a connection whose send ran out of time and throws the time-out failure; the write turn
  // held.
  [[noreturn]] void CloseAfterSendTimeout();
  // Connects to the first of the addresses that answers by the deadline, and makes its socket
  // the client's: the next address is tried at once when all tried so far have failed, else
  // 250 ms after the last one started, the earlier attempts going on. The address connected to,
  // or none. A socket that cannot be opened or set up throws TcpError Socket.
  [[nodiscard]] std::optional<std::string> ConnectToAny(
      const std::vector<std::string>& addresses, std::chrono::steady_clock::time_point deadline);
  void DispatchFrame(std::span<const std::uint8_t> payload);
  void FireConnected();
  void FireDisconnected() noexcept;
  void LogException(const std::exception& e) const noexcept;
  void LogUnknown() const noexcept;
  // Runs f; a failure it throws is written to the logger as an exception entry and goes no further.
  template <class F>
  void RunLogged(F&& f) const noexcept;

  // Made by the constructor and never replaced, so the pointer is read without a lock.
  std::unique_ptr<Socket> socket_;
  std::atomic<State> state_{State::Created};
  // Set up before Connect starts the receiving thread and not changed while it runs.
  std::shared_ptr<CallbackLogger> logger_;
  std::vector<std::unique_ptr<TcpPlugin>> plugins_;
  std::vector<ConnectedHandler> connectedHandlers_;
  std::vector<ReceivedHandler> receivedHandlers_;
  std::vector<DisconnectedHandler> disconnectedHandlers_;
  IpEndpoint endpoint_;
  Resolver resolver_;  // set for a host given by name or address (SetRemoteHost)
  FramingFactory factory_;
  std::unique_ptr<FixedHeaderFraming> framing_;

  // Started by Connect, joined by Dispose (under disposeMutex_) or the destructor.
  std::thread receiver_;
  std::chrono::milliseconds sendTimeout_ = TcpConfig::kDefaultSendTimeout;  // set by Setup
  // The write turn: a flag under a mutex rather than a timed mutex, so that the wait for it is a
  // condition variable's, which every tool of ours understands.
  Mutex writeGate_;
  std::condition_variable writeFree_;
  bool writing_ CREEL_GUARDED_BY(writeGate_) = false;
  int writeWaiters_ CREEL_GUARDED_BY(writeGate_) = 0;  // threads waiting for the turn
  // What the socket has. Not under writeGate_: Connect sets it before any Send, and afterwards
  // only the write turn's holder touches it.
  std::chrono::milliseconds socketSendTimeout_{0};
  Mutex disposeMutex_;  // one Dispose at a time; it guards no member of its own
  // Atomics: any thread, without a lock.
  std::atomic<bool> disconnectFired_{false};
  std::atomic<std::uint64_t> writeCalls_{0};
};

}  // namespace creel::tcp
