#include "server/connection.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <vector>

#include "server/feedback_message.h"
#include "server/feedback_store.h"

namespace creel::server {

namespace {

using asio::ip::tcp;

constexpr std::size_t kReadSize = 65'536;
// Reads one connection makes in a row before the others on its thread get their turn.
constexpr int kReadsPerTurn = 16;
// Skipped frames logged one by one per connection; beyond that they are counted.
constexpr std::uint64_t kSkipLinesPerConnection = 20;

std::string Millis(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

Connection::Executor ExecutorOf(tcp::socket& socket) {
  const asio::any_io_executor executor = socket.get_executor();  // target() points into it
  const auto* own = executor.target<Connection::Executor>();
  if (own == nullptr) throw std::logic_error("a connection's socket must run on an io_context");
  return *own;
}

}  // namespace

Connection::Connection(ConnectionOwner& owner, tcp::socket socket, std::string peer,
                       std::string peerAddress, std::shared_ptr<ByteBudget> peerBudget,
                       std::uint64_t id)
    : owner_(owner),
      options_(owner.Options()),
      socket_(std::move(socket)),
      executor_(ExecutorOf(socket_)),
      peer_(std::move(peer)),
      peerAddress_(std::move(peerAddress)),
      peerBudget_(std::move(peerBudget)),
      id_(id),
      timer_(executor_),
      since_(Clock::now()) {
  // Quiet from its accept, not from when its thread gets to start it: a connection accepted
  // earlier has been quiet longer than one that has read since.
  quietSince_.store(std::max<std::int64_t>(1, since_.time_since_epoch().count()),
                    std::memory_order_relaxed);
}

void Connection::Start() {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  StartRead();
}

void Connection::BeginClose(const std::string& reason) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  if (!IsOpen()) return;
  state_ = State::Closing;
  closeReason_ = reason;
  since_ = Clock::now();
  AbandonWaiting();  // nothing more is read
  MaybeFinishClose();
  if (state_ != State::Closed) ArmTimer();
}

void Connection::Evict(const std::string& reason) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  std::error_code ec;
  const std::size_t unread = IsQuiet() ? socket_.available(ec) : 0;
  if (!IsQuiet() || ec || unread > 0) {
    owner_.EvictionDeclined(*this);
    return;
  }
  CloseNow(reason);
}

bool Connection::IsQuiet() const {
  return state_ == State::Reading && !decoder_.HasPartial() && waiting_ == Waiting::Nothing &&
         pendingStores_ == 0 && QueuedAnswerBytes() == 0 && !writingSince_;
}

void Connection::PublishQuiet() noexcept {
  const std::int64_t since =
      IsQuiet() ? std::max<std::int64_t>(1, since_.time_since_epoch().count()) : 0;
  quietSince_.store(since, std::memory_order_relaxed);
}

bool Connection::MayRead() const {
  return waiting_ == Waiting::Nothing && pendingStores_ < kMaxPendingStores &&
         QueuedAnswerBytes() < kMaxQueuedAnswerBytes && decoder_.UsefulReadSize() > 0;
}

// Created or Paused -> Reading, or Paused while back-pressure holds.
void Connection::StartRead() {
  if (state_ != State::Created && state_ != State::Paused) return;
  if (!MayRead()) {
    state_ = State::Paused;
    return;
  }
  // A pause was ours, not the peer's: the read clock starts again (a new connection's runs from
  // its accept).
  if (state_ == State::Paused) since_ = Clock::now();
  state_ = State::Reading;
  // Bytes may be waiting already (they came while the connection was paused, or before it
  // started), and readiness is only signalled when more arrive: read first, wait after.
  ReadSome();
}

// Only once a read has found the socket empty.
void Connection::WaitReadable() {
  // A read, not a bare wait for readiness: the reactor then needs no change of the socket's
  // registration per wait. It takes at most the few bytes the decoder wants now (up to the next
  // header), which are charged like any others.
  const std::size_t want = std::min(waitBuffer_.size(), decoder_.UsefulReadSize());
  socket_.async_read_some(asio::buffer(waitBuffer_.data(), want),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                            self->OnReadable(ec, n);
                          });
  ArmTimer();
}

void Connection::OnReadable(const std::error_code& ec, std::size_t n) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  if (state_ == State::Closed) return;
  // Nothing read after the decision to close is taken on.
  if (ec == asio::error::eof) {
    if (state_ == State::Reading) BeginClose("closed by the peer");
    return;
  }
  if (ec) {
    if (ec != asio::error::operation_aborted) CloseNow("read failed: " + ec.message());
    return;
  }
  if (state_ != State::Reading) return;
  OnBytes(std::span<const std::uint8_t>(waitBuffer_.data(), n));
  FinishStoredHere();
  if (state_ != State::Reading) return;
  ReadSome();
}

// Reading: reads what the socket has, never more than the current frame and the next header, so
// that every byte taken is charged to a budget. Leaves the connection Reading with a wait or a
// turn pending, Paused, Closing or Closed.
void Connection::ReadSome() {
  thread_local std::vector<std::uint8_t> buffer(kReadSize);
  for (int turn = 0; turn < kReadsPerTurn; ++turn) {
    if (!MayRead()) {
      state_ = State::Paused;
      ArmTimer();
      return;
    }
    const std::size_t want = std::min(kReadSize, decoder_.UsefulReadSize());
    std::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(buffer.data(), want), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      WaitReadable();
      return;
    }
    if (ec == asio::error::eof) {
      BeginClose("closed by the peer");
      return;
    }
    if (ec) {
      CloseNow("read failed: " + ec.message());
      return;
    }
    OnBytes(std::span<const std::uint8_t>(buffer.data(), n));
    FinishStoredHere();
    if (!IsOpen()) return;
    if (n < want && MayRead()) {
      // The socket had less than asked for, so it is most likely empty: wait rather than
      // read again. (A wait re-arms readiness, so bytes that came meanwhile wake it at once.)
      WaitReadable();
      return;
    }
  }
  // Other connections' turn; this one goes on right after them.
  Post([self = shared_from_this()] {
    assert(self->OnOwnThread());
    const PublishQuietOnExit publish{*self};
    if (self->state_ == State::Reading) self->ReadSome();
  });
}

void Connection::OnBytes(std::span<const std::uint8_t> bytes) {
  since_ = Clock::now();
  const FrameDecoder::Progress progress = decoder_.FeedAdmitted(
      bytes, [this](std::size_t length) { return AdmitFrame(length); },
      [this](std::span<const std::uint8_t> payload) { OnFrame(payload); });
  if (progress.error) {
    BeginClose(*progress.error);
    return;
  }
  if (progress.consumed != bytes.size()) {
    // Reads stop at the next header, so a refused frame is always the last thing read.
    CloseNow("internal error: bytes read beyond a frame that has to wait");
  }
}

// Charges a frame whose header is complete to the connection's budget, its address's and the
// server's, in that order; false when it has to wait for one of them.
bool Connection::AdmitFrame(std::size_t length) {
  const std::size_t charge = length + kFrameOverhead;
  waitingCharge_ = charge;
  if (held_ > 0 && held_ + charge > options_.maxConnectionBytes) {
    waiting_ = Waiting::OwnBudget;  // goes on as this connection's stores are committed
    return false;
  }
  // The common case first, without building a grant.
  const bool granted =
      peerBudget_->TryAcquire(charge) ||
      peerBudget_->Acquire(id_, charge, [weak = weak_from_this(), charge, budget = peerBudget_] {
        if (const auto self = weak.lock()) {
          self->Post([self] { self->OnPeerGranted(); });
        } else {
          budget->Release(charge);
        }
      });
  if (!granted) {
    waiting_ = Waiting::PeerBudget;
    return false;
  }
  return AcquireServerBudget();
}

// The address's budget is charged already.
bool Connection::AcquireServerBudget() {
  const std::size_t charge = waitingCharge_;
  ByteBudget& budget = owner_.ServerBudget();
  const bool granted = budget.TryAcquire(charge) ||
                       budget.Acquire(id_, charge, [weak = weak_from_this(), charge, &budget] {
                         if (const auto self = weak.lock()) {
                           self->Post([self] { self->OnServerGranted(); });
                         } else {
                           budget.Release(charge);
                         }
                       });
  if (!granted) {
    waiting_ = Waiting::ServerBudget;
    return false;
  }
  Take(charge);
  return true;
}

void Connection::Take(std::size_t charge) {
  held_ += charge;
  frameCharge_ = charge;
  waiting_ = Waiting::Nothing;
}

void Connection::Give(std::size_t charge) {
  held_ -= charge;
  peerBudget_->Release(charge);
  owner_.ServerBudget().Release(charge);
}

// The address's budget has room for the frame that waited.
void Connection::OnPeerGranted() {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  if (state_ == State::Closed || waiting_ != Waiting::PeerBudget) {
    peerBudget_->Release(waitingCharge_);
    return;
  }
  if (AcquireServerBudget()) ResumeAdmitted();
}

// The server's budget has room for the frame that waited.
void Connection::OnServerGranted() {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  if (state_ == State::Closed || waiting_ != Waiting::ServerBudget) {
    owner_.ServerBudget().Release(waitingCharge_);
    return;
  }
  Take(waitingCharge_);
  ResumeAdmitted();
}

// Gives up a wait for a budget; a grant already on its way gives its bytes back on arrival.
void Connection::AbandonWaiting() {
  if (waiting_ == Waiting::PeerBudget) {
    (void)peerBudget_->Cancel(id_);
  } else if (waiting_ == Waiting::ServerBudget) {
    peerBudget_->Release(waitingCharge_);
    (void)owner_.ServerBudget().Cancel(id_);
  }
  waiting_ = Waiting::Nothing;
}

void Connection::RetryOwnBudget() {
  if (waiting_ != Waiting::OwnBudget || state_ == State::Closed) return;
  waiting_ = Waiting::Nothing;
  if (AdmitFrame(waitingCharge_ - kFrameOverhead)) ResumeAdmitted();
}

void Connection::ResumeAdmitted() {
  decoder_.Admit();
  // An empty piece completes a frame of length 0 at once.
  OnBytes({});
  FinishStoredHere();
  if (!IsOpen()) return;
  StartRead();
}

void Connection::OnFrame(std::span<const std::uint8_t> payload) {
  const std::size_t charge = std::exchange(frameCharge_, 0);
  FeedbackMessage message = ReadFeedbackMessage(payload);
  if (message.kind != FeedbackMessage::Kind::Feedback) {
    Give(charge);
    // Logged one by one up to a point, so that one peer cannot flood the log; the close line
    // gives the total.
    ++skipped_;
    if (skipped_ <= kSkipLinesPerConnection) {
      Event(LogLevel::Warning, [&] {
        return "connection from " + peer_ +
               (message.kind == FeedbackMessage::Kind::Undecodable
                    ? ": undecodable payload of " + std::to_string(payload.size()) +
                          " bytes skipped: "
                    : std::string(": message skipped: ")) +
               message.problem +
               (skipped_ == kSkipLinesPerConnection ? " (further skipped frames are only counted)"
                                                    : "");
      });
    }
    return;
  }
  CommitQueue& commits = owner_.Commits();
  if (!commits.CanHold(message.text)) {
    // Skipped like an undecodable frame: in a batch it would fail everybody's commit.
    Give(charge);
    ++skipped_;
    if (skipped_ <= kSkipLinesPerConnection) {
      Event(LogLevel::Warning, [&] {
        return "connection from " + peer_ + ": feedback of " + std::to_string(message.text.size()) +
               " bytes skipped: " + commits.StoreDescription() + " cannot hold a NUL character";
      });
    }
    return;
  }
  FeedbackRecord record;
  record.receivedAt = UtcTimestamp();
  record.sender = peer_;
  record.text = std::move(message.text);
  ++pendingStores_;
  pushing_ = true;
  commits.Push(
      std::move(record),
      [self = shared_from_this(), charge](bool stored) {
        if (self->OnOwnThread()) {
          // Committed in place, inside this very handler: finished once the bytes are taken in.
          if (self->pushing_) {
            self->storedHere_.push_back({stored, charge});
            return;
          }
          // A batch's completions, handed to this connection's thread: answered at once.
          self->OnStored(stored, charge);
          return;
        }
        self->Post([self, stored, charge] { self->OnStored(stored, charge); });
      },
      id_);
  pushing_ = false;
}

void Connection::FinishStoredHere() {
  while (!storedHere_.empty()) {
    const StoredHere done = storedHere_.front();
    storedHere_.erase(storedHere_.begin());
    OnStored(done.stored, done.charge);
  }
}

void Connection::OnStored(bool stored, std::size_t charge) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  --pendingStores_;
  Give(charge);
  if (state_ == State::Closed) return;
  if (!stored) {
    // Not on disk, so not answered: the peer learns of it by the close.
    BeginClose("feedback could not be stored");
  } else {
    outgoing_.append(owner_.AnswerFrame());
    StartWrite();
  }
  RetryOwnBudget();
  if (state_ == State::Paused) StartRead();
  MaybeFinishClose();
}

void Connection::StartWrite() {
  if (writingSince_ || state_ == State::Closed) return;
  if (inFlight_.empty()) {
    if (outgoing_.empty()) return;
    inFlight_.swap(outgoing_);
    inFlightSent_ = 0;
  }
  // The socket takes the answers at once as a rule: write them now, and wait (with the time
  // limit) only for what it does not take.
  std::error_code ec;
  const std::size_t n = socket_.write_some(
      asio::buffer(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
    CloseNow("write failed: " + ec.message());
    return;
  }
  inFlightSent_ += ec ? 0 : n;
  if (inFlightSent_ >= inFlight_.size()) {
    inFlight_.clear();
    inFlightSent_ = 0;
    return;
  }
  writingSince_ = Clock::now();
  socket_.async_write_some(
      asio::buffer(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_),
      [self = shared_from_this()](const std::error_code& error, std::size_t written) {
        self->OnWritten(error, written);
      });
  ArmTimer();
}

void Connection::OnWritten(const std::error_code& ec, std::size_t n) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  writingSince_.reset();
  if (state_ == State::Closed) return;
  if (ec) {
    CloseNow("write failed: " + ec.message());
    return;
  }
  inFlightSent_ += n;
  if (inFlightSent_ >= inFlight_.size()) {
    inFlight_.clear();
    inFlightSent_ = 0;
  }
  StartWrite();
  if (state_ == State::Paused) StartRead();
  MaybeFinishClose();
}

// Closing -> Closed once nothing is owed.
void Connection::MaybeFinishClose() {
  if (state_ == State::Closing && pendingStores_ == 0 && !writingSince_ && inFlight_.empty() &&
      outgoing_.empty())
    CloseNow(closeReason_);
}

// Any state but Closed -> Closed.
void Connection::CloseNow(const std::string& reason) {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  const auto self = shared_from_this();  // Forget may drop the last other reference
  std::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  timer_.cancel();
  // The frame being read is dropped with its bytes; stores still in flight give theirs back
  // as they complete.
  if (frameCharge_ > 0) Give(std::exchange(frameCharge_, 0));
  AbandonWaiting();
  decoder_ = FrameDecoder{};
  const std::size_t open = owner_.Forget(*this, peerAddress_);
  Event(LogLevel::Info, [&] {
    const std::string skipped =
        skipped_ > 0 ? ", " + std::to_string(skipped_) + " frame(s) skipped" : "";
    return "connection from " + peer_ + " closed: " + reason + " (" + std::to_string(open) +
           " open" + skipped + ")";
  });
}

std::size_t Connection::QueuedAnswerBytes() const {
  return outgoing_.size() + inFlight_.size() - inFlightSent_;
}

// The next moment something must be checked; max() when nothing can time out: a connection
// that holds nothing, or waits only for the server, stays however long it is quiet.
Connection::Clock::time_point Connection::Deadline() const {
  if (state_ == State::Closing) return since_ + options_.closeFlushTimeout;
  Clock::time_point deadline = Clock::time_point::max();
  if (decoder_.HasPartial() && state_ == State::Reading) deadline = since_ + options_.stallTimeout;
  if (writingSince_) deadline = std::min(deadline, *writingSince_ + options_.stallTimeout);
  return deadline;
}

// Keeps one wait pending on the timer, due no later than the current deadline. A deadline that
// moves later is picked up when the earlier wait fires.
void Connection::ArmTimer() {
  if (state_ == State::Closed) return;
  const Clock::time_point deadline = Deadline();
  if (deadline == Clock::time_point::max()) return;
  if (armedFor_ && *armedFor_ <= deadline) return;
  armedFor_ = deadline;
  timer_.expires_at(
      deadline);  // cancels an earlier wait, whose handler then sees it was superseded
  timer_.async_wait(
      [self = shared_from_this(), deadline](const std::error_code&) { self->OnTimer(deadline); });
}

void Connection::OnTimer(Clock::time_point firedFor) {
  assert(OnOwnThread());
  const PublishQuietOnExit publish{*this};
  // The superseded-timer rule: only the wait for the armed deadline acts, and not once closed.
  if (state_ == State::Closed || armedFor_ != firedFor) return;
  armedFor_.reset();
  const Clock::time_point now = Clock::now();
  if (now < Deadline()) {
    ArmTimer();
    return;
  }
  const auto stall = options_.stallTimeout;
  if (state_ == State::Closing) {
    CloseNow(closeReason_ + "; answers still owed were not delivered in time");
  } else if (writingSince_ && now >= *writingSince_ + stall) {
    CloseNow("the peer took none of its answers for " + Millis(stall));
  } else {
    BeginClose("a partial frame got no new byte for " + Millis(stall));
  }
}

}  // namespace creel::server
