/*
 * Cuts a byte stream into frames of a little-endian length header and a payload, and hands each
 * payload to the sink. Bytes arrive in one of two ways: a caller fills ReceiveBuffer and then
 * calls Commit, or passes its own bytes to Feed. Whole frames are delivered from where they lie,
 * and only an incomplete one stays in buf_ between begin_ and end_ until more arrives. A refused
 * length or a failing sink drops everything stored, and a partial frame left waiting too long is
 * discarded.
 */
#include "messaging/tcp/fixed_header_framing.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "messaging/little_endian.h"
#include "messaging/tcp/tcp_error.h"

namespace creel::tcp {
namespace {

// Once a frame spans reads, the buffer holds this much, so that reads land behind the partial
// frame many times before it has to be moved to the front.
constexpr std::size_t kAssemblyCapacity = 16 * kReadSize;
// A buffer grown for a large frame is given back once it is empty again.
constexpr std::size_t kKeepCapacity = 4 * kAssemblyCapacity;

// The header's length, signed: a negative one is refused.
std::int32_t ReadLength(const std::uint8_t* p) noexcept {
  return static_cast<std::int32_t>(LoadLe32(p));
}

}  // namespace

FixedHeaderFraming::FixedHeaderFraming(std::int32_t maxLength, Clock::duration expiry)
    : maxLength_(maxLength), expiry_(expiry) {}

FixedHeaderFraming::~FixedHeaderFraming() = default;

void FixedHeaderFraming::SetLogger(std::shared_ptr<CallbackLogger> logger) {
  logger_ = std::move(logger);
}

void FixedHeaderFraming::SetSink(FrameSink sink) { sink_ = std::move(sink); }

std::vector<std::uint8_t> FixedHeaderFraming::BuildFrame(
    std::span<const std::uint8_t> payload) const {
  if (payload.size() > static_cast<std::size_t>(maxLength_)) {
    throw TcpError(TcpErrorKind::Oversize, texts::kSendTooLong,
                   "creel::tcp::FixedHeaderFraming::BuildFrame");
  }
  std::vector<std::uint8_t> frame(kHeaderSize + payload.size());
  StoreLe32(frame.data(), static_cast<std::uint32_t>(payload.size()));
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!payload.empty()) std::memcpy(frame.data() + kHeaderSize, payload.data(), payload.size());
  return frame;
}

// storedAt_ is renewed with each further piece of a frame, so the limit applies to the gap between
// pieces, not to the whole frame.
bool FixedHeaderFraming::Expired(Clock::time_point now) const noexcept {
  return now - storedAt_ > expiry_;
}

void FixedHeaderFraming::Drop() noexcept {
  begin_ = 0;
  end_ = 0;
  if (capacity_ > kKeepCapacity) {
    buf_.reset();
    capacity_ = 0;
  }
}

void FixedHeaderFraming::Refuse(const char* text) {
  Drop();
  if (logger_) logger_->Error(this, text);
}

// Returns false once the sink has thrown; the stored bytes are gone by then, so the caller must
// stop and leave begin_ and end_ alone.
bool FixedHeaderFraming::Deliver(const std::uint8_t* payload, std::size_t n) {
  if (!sink_) return true;
  try {
    sink_(std::span<const std::uint8_t>(payload, n));
    return true;
  } catch (const std::exception& e) {
    Drop();
    if (logger_) logger_->Log(LogType::Error, this, e.what(), &e);
  } catch (...) {
    Drop();
    if (logger_) logger_->Error(this, "a received-frame handler failed with an unknown error");
  }
  return false;
}

// Returns the bytes used by whole frames, or kStopped after a drop. Given 14 bytes with payloads
// of 3 and 5, it delivers the first, finds 3 of the second's 5 and returns 7.
std::size_t FixedHeaderFraming::ParseFrames(const std::uint8_t* p, std::size_t len) {
  std::size_t pos = 0;
  while (len - pos >= kHeaderSize) {
    const std::int32_t n = ReadLength(p + pos);
    if (n < 0) {
      Refuse(texts::kReceiveNegative);
      return kStopped;
    }
    if (n > maxLength_) {
      Refuse(texts::kReceiveTooLong);
      return kStopped;
    }
    // Cannot wrap, since the loop has made sure of a whole header.
    if (len - pos - kHeaderSize < static_cast<std::size_t>(n)) break;
    if (!Deliver(p + pos + kHeaderSize, static_cast<std::size_t>(n))) return kStopped;
    pos += kHeaderSize + static_cast<std::size_t>(n);
  }
  return pos;
}

void FixedHeaderFraming::MakeRoom(std::size_t need) {
  if (capacity_ - end_ >= need) return;
  const std::size_t live = end_ - begin_;
  std::size_t want = live + need;
  if (live > 0) want = std::max(want, kAssemblyCapacity);
  // The total capacity suffices and only the free space sits at the wrong end; memmove is needed
  // because the ranges can overlap.
  if (want <= capacity_) {
    std::memmove(buf_.get(), buf_.get() + begin_, live);
  } else {
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(want);
    if (live > 0) std::memcpy(bigger.get(), buf_.get() + begin_, live);
    buf_ = std::move(bigger);
    capacity_ = want;
  }
  begin_ = 0;
  end_ = live;
}

void FixedHeaderFraming::Append(const std::uint8_t* p, std::size_t n) {
  if (n == 0) return;
  MakeRoom(n);
  std::memcpy(buf_.get() + end_, p, n);
  end_ += n;
}

std::span<std::uint8_t> FixedHeaderFraming::ReceiveBuffer() {
  std::size_t need = kReadSize;
  const std::size_t live = end_ - begin_;
  if (live >= kHeaderSize) {
    // The header of the partial frame is known (and was checked): make room for the whole frame,
    // so that its remaining reads land in place.
    const auto total = kHeaderSize + static_cast<std::size_t>(ReadLength(buf_.get() + begin_));
    // The extra kReadSize leaves a full read window even when only the frame's last bytes are
    // missing: with 10 of 104 bytes stored, the request is 94 + kReadSize.
    if (total > live) need = std::max(need, total - live + kReadSize);
  }
  MakeRoom(need);
  return {buf_.get() + end_, kReadSize};
}

void FixedHeaderFraming::Commit(std::size_t count, Clock::time_point now) {
  count = std::min(count, std::min(kReadSize, capacity_ - end_));
  // Moves begin_ instead of calling Drop: the new bytes already lie at end_, and resetting the
  // positions to 0 would lose them.
  if (end_ > begin_ && Expired(now)) begin_ = end_;  // the stale partial frame goes
  end_ += count;
  const std::size_t used = ParseFrames(buf_.get() + begin_, end_ - begin_);
  if (used == kStopped) return;
  begin_ += used;
  if (begin_ == end_) {
    Drop();
  } else {
    storedAt_ = now;
  }
}

void FixedHeaderFraming::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  const std::uint8_t* p = bytes.data();
  std::size_t len = bytes.size();
  if (end_ > begin_ && Expired(now)) Drop();
  if (end_ > begin_) {
    // Complete the stored frame with as few bytes as it needs.
    if (end_ - begin_ < kHeaderSize) {
      const std::size_t take = std::min(kHeaderSize - (end_ - begin_), len);
      Append(p, take);
      p += take;
      len -= take;
      if (end_ - begin_ < kHeaderSize) {
        storedAt_ = now;
        return;
      }
    }
    const std::int32_t n = ReadLength(buf_.get() + begin_);
    if (n < 0) return Refuse(texts::kReceiveNegative);
    if (n > maxLength_) return Refuse(texts::kReceiveTooLong);
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(n);
    const std::size_t need = total - (end_ - begin_);
    MakeRoom(need);
    const std::size_t take = std::min(need, len);
    Append(p, take);
    p += take;
    len -= take;
    if (end_ - begin_ < total) {
      storedAt_ = now;
      return;
    }
    if (!Deliver(buf_.get() + begin_ + kHeaderSize, static_cast<std::size_t>(n))) return;
    Drop();
  }
  // From here the rest of the input is parsed in place, without passing through buf_.
  const std::size_t used = ParseFrames(p, len);
  if (used == kStopped) return;
  if (used < len) {
    Append(p + used, len - used);
    storedAt_ = now;
  }
}

FramingFactory FixedHeaderFramingFactory() {
  return [] { return std::make_unique<FixedHeaderFraming>(); };
}

}  // namespace creel::tcp
