// Connection: one client connection of the feedback server, from its accept to its close. It
// reads frames, charges each to the byte budgets, hands feedback to the commit queue, writes the
// answers and closes itself.
//
// Its life is one State (below). What it holds:
//   - Back-pressure: it reads only while it may take another frame: no frame waits for a budget,
//     fewer than kMaxPendingStores of its messages wait for the disk, fewer than
//     kMaxQueuedAnswerBytes of answers wait for the peer, and the frame decoder wants bytes.
//     Otherwise it is Paused, and goes on (Reading) when a store completes, an answer is taken or
//     a budget grants the frame that waited. A paused connection is not stalled: it has no
//     time limit of its own, and its read clock starts again when it resumes.
//   - Time limits, on one timer: a partial frame that gets no byte while Reading for
//     stallTimeout closes the connection (after a flush); so does a peer that takes no answer
//     bytes for stallTimeout (at once); a Closing connection gets closeFlushTimeout to deliver
//     what it owes. A connection that holds nothing, or waits only for the server, has none.
//   - Close after flush: Closing reads nothing more (bytes that come are left unread) but still
//     stores what it has handed to the disk and answers each message once it is stored; it turns
//     Closed when no store is pending and every answer is written, or when its flush time is up.
//     A failed read or write and a peer that takes no answers close at once, without a flush.
//   - Quietness: after each of its handlers the connection publishes (an atomic the server's
//     strand reads) since when it has been quiet, or that it is not quiet: it is quiet while it
//     is Reading, holds no partial frame, no frame waiting for a budget, no message waiting for
//     the disk and no answer owed (and from its accept, before it has started). At its connection
//     limit the server closes the connection quiet the longest (Evict) to admit a new one; a
//     connection that is no longer quiet when the eviction reaches its thread declines it.
//   - Superseded timer waits: one wait is pending at a time, due at the earliest deadline; a
//     wait that an earlier deadline replaced, or that fires after the close, does nothing.
//
// Ownership: the server lists every open connection (a shared_ptr) and each pending handler
// holds one; the connection owns its socket, timer, decoder and answer buffers, and shares its
// peer address's budget. Its owner (the server) outlives it.
// Threads: Post and QuietSince may be called from any thread; everything else runs on the
// connection's own network thread (the one thread that runs its socket's io_context), which
// debug builds check at every entry.
#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "server/byte_budget.h"
#include "server/commit_queue.h"
#include "server/feedback_server.h"
#include "server/frame_decoder.h"
#include "server/log_level.h"

namespace creel::server {

class Connection;

// What a connection needs of the server that accepted it.
class ConnectionOwner {
 public:
  [[nodiscard]] virtual const ServerOptions& Options() const noexcept = 0;
  [[nodiscard]] virtual ByteBudget& ServerBudget() noexcept = 0;
  [[nodiscard]] virtual CommitQueue& Commits() noexcept = 0;
  // The frame every stored message is answered with.
  [[nodiscard]] virtual const std::string& AnswerFrame() const noexcept = 0;
  // Any thread: whether a line about one connection may go out now (the rate limit).
  [[nodiscard]] virtual bool TakeConnectionLineToken() = 0;
  // Any thread.
  virtual void Log(LogLevel level, const std::string& line) const = 0;
  // Any thread: forgets a closed connection; returns how many are still open.
  virtual std::size_t Forget(Connection& connection, std::string peerAddress) = 0;
  // Any thread: the connection asked to close by Evict was not quiet any more and stays open.
  virtual void EvictionDeclined(Connection& connection) = 0;

 protected:
  ~ConnectionOwner() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Executor = asio::io_context::executor_type;

  // A connection stops reading while this many of its messages wait for the disk, or while this
  // many answer bytes wait for the peer to read them.
  static constexpr std::size_t kMaxPendingStores = 256;
  static constexpr std::size_t kMaxQueuedAnswerBytes = 64 * 1024;

  // The connection's life. Created -> Reading or Paused (Start); Reading <-> Paused as
  // back-pressure comes and goes; an open state -> Closing (BeginClose: a flush); any state ->
  // Closed (CloseNow, at once or when the flush is done).
  enum class State : std::uint8_t {
    Created,  // accepted, not yet started
    Reading,  // a wait for bytes, or the next read turn, is pending
    Paused,   // back-pressure: nothing is read until it lifts
    Closing,  // nothing is read; the answers owed are being delivered
    Closed,   // the socket is closed; handlers still pending find it so and do nothing
  };

  // `socket` must run on an io_context that one thread runs (so its handlers never overlap). `id`
  // names this
  // connection's requests to the budgets.
  Connection(ConnectionOwner& owner, asio::ip::tcp::socket socket, std::string peer,
             std::string peerAddress, std::shared_ptr<ByteBudget> peerBudget, std::uint64_t id);

  [[nodiscard]] const std::string& Peer() const noexcept { return peer_; }
  [[nodiscard]] const std::string& PeerAddress() const noexcept { return peerAddress_; }
  // Any thread: runs `work` on this connection's thread.
  template <typename Work>
  void Post(Work work) {
    asio::post(executor_, std::move(work));
  }

  // Starts reading. On the connection's thread, once.
  void Start();
  // Stops reading and closes once the answers owed are delivered (or the flush time is up). On
  // the connection's thread; does nothing once Closing.
  void BeginClose(const std::string& reason);
  // Closes the connection at once to make room for another, if it is still quiet and no bytes
  // wait unread on its socket; otherwise tells the owner (EvictionDeclined). On the connection's
  // thread.
  void Evict(const std::string& reason);
  // Any thread: since when the connection has been quiet (steady clock ticks, at least 1), or 0
  // when it is not quiet now.
  [[nodiscard]] std::int64_t QuietSince() const noexcept {
    return quietSince_.load(std::memory_order_relaxed);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Which budget the frame whose header is read waits for.
  enum class Waiting : std::uint8_t { Nothing, OwnBudget, PeerBudget, ServerBudget };

  // True on the connection's thread; every handler asserts it.
  [[nodiscard]] bool OnOwnThread() const noexcept { return executor_.running_in_this_thread(); }
  [[nodiscard]] bool IsOpen() const noexcept {
    return state_ != State::Closing && state_ != State::Closed;
  }
  [[nodiscard]] bool MayRead() const;
  [[nodiscard]] bool IsQuiet() const;
  // Publishes QuietSince; every handler ends with it.
  void PublishQuiet() noexcept;
  // Calls PublishQuiet when the handler it is made in returns.
  struct PublishQuietOnExit {
    Connection& connection;
    ~PublishQuietOnExit() { connection.PublishQuiet(); }
  };

  // Reading and back-pressure.
  void StartRead();
  void WaitReadable();
  void OnReadable(const std::error_code& ec, std::size_t n);
  void ReadSome();
  void OnBytes(std::span<const std::uint8_t> bytes);
  // Budgets.
  bool AdmitFrame(std::size_t length);
  bool AcquireServerBudget();
  void Take(std::size_t charge);
  void Give(std::size_t charge);
  void OnPeerGranted();
  void OnServerGranted();
  void AbandonWaiting();
  void RetryOwnBudget();
  void ResumeAdmitted();
  // Messages and answers.
  void OnFrame(std::span<const std::uint8_t> payload);
  void OnStored(bool stored, std::size_t charge);
  // Runs OnStored for the messages the commit queue stored in place (during OnBytes).
  void FinishStoredHere();
  void StartWrite();
  void OnWritten(const std::error_code& ec, std::size_t n);
  // Closing.
  void MaybeFinishClose();
  void CloseNow(const std::string& reason);
  // Time limits.
  [[nodiscard]] std::size_t QueuedAnswerBytes() const;
  [[nodiscard]] Clock::time_point Deadline() const;
  void ArmTimer();
  void OnTimer(Clock::time_point firedFor);

  // A line about this connection, subject to the server's rate limit.
  template <typename MakeLine>
  void Event(LogLevel level, MakeLine&& make) {
    if (owner_.TakeConnectionLineToken()) owner_.Log(level, make());
  }

  ConnectionOwner& owner_;
  const ServerOptions& options_;  // the owner's
  asio::ip::tcp::socket socket_;
  const Executor executor_;  // the socket's executor
  const std::string peer_;
  const std::string peerAddress_;  // the peer's address without the port: the per-peer key
  const std::shared_ptr<ByteBudget> peerBudget_;
  const std::uint64_t id_;
  asio::steady_timer timer_;
  FrameDecoder decoder_;
  std::array<std::uint8_t, 16> waitBuffer_{};  // what the read that waits for bytes takes

  State state_ = State::Created;
  // Reading: when the peer last sent a byte (or reading resumed); a partial frame stalls from
  // here. Closing: when the close was decided; the flush time counts from here.
  Clock::time_point since_{};
  std::string closeReason_;  // Closing

  std::string outgoing_;  // answers not yet handed to the socket
  std::string inFlight_;  // answers being written
  std::size_t inFlightSent_ = 0;
  // Engaged while a write is in flight: when it was handed to the socket.
  std::optional<Clock::time_point> writingSince_;
  // Engaged while a timer wait is pending that nothing has superseded: its deadline.
  std::optional<Clock::time_point> armedFor_;

  std::size_t pendingStores_ = 0;
  std::size_t held_ = 0;           // charged to this connection: the frame being read and stores
  std::size_t frameCharge_ = 0;    // the part of held_ for the frame being read
  std::size_t waitingCharge_ = 0;  // the charge of the frame waiting for a budget
  Waiting waiting_ = Waiting::Nothing;
  std::uint64_t skipped_ = 0;  // frames that were not feedback
  std::atomic<std::int64_t> quietSince_{0};
  // Messages stored in place by the commit queue, inside a handler of this connection, whose
  // OnStored runs once that handler has taken its bytes in (at most a few at a time).
  struct StoredHere {
    bool stored;
    std::size_t charge;
  };
  std::vector<StoredHere> storedHere_;
  bool pushing_ = false;  // inside CommitQueue::Push: a completion run now is stored here
};

}  // namespace creel::server
