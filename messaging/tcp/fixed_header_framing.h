// FixedHeaderFraming: the framing layer of one connection. Every frame is a 4-byte little-endian
// signed payload length n (0 <= n <= MaxLength(), 10,485,760 by default) and then n payload bytes;
// frames follow each other back to back.
//
// Sending: BuildFrame makes the header and payload as one contiguous block (refusing an oversize
// payload with the layer's text).
//
// Receiving: bytes are gathered across reads and each complete frame's payload goes to the sink,
// in order; one read may complete several frames and a frame may spread over many reads (its
// header too). Frames are parsed where the bytes lie; only bytes of a frame that spans reads are
// kept. Two ways in:
//   - ReceiveBuffer()/Commit(count): the connection reads straight into the layer's own buffer
//     (at most 65,536 bytes a read, placed right after any partial frame, so that a frame
//     spanning reads is assembled without copying);
//   - Feed(bytes): for bytes read elsewhere; only the part that completes or starts a spanning
//     frame is copied.
// A header with n < 0 is refused with "接收数据长度错误，已放弃接收", one with n above the limit
// with "接收数据长度大于设定值，已放弃接收": the layer drops everything it has gathered and the
// rest of that read (frames completed before in the same read were delivered), writes an Error
// entry with the text to its logger, and goes on with the next read as the start of a new frame. A
// failure thrown by the sink is handled the same way (an Error entry with its message). Partial
// data expires: when a read comes more than Expiry() after the layer last stored a partial frame,
// the stored bytes are dropped before the read is parsed.
//
// Ownership: the connection (TcpClient) owns its layer; the layer shares the logger and owns its
// sink and buffer. A payload span handed to the sink is valid only during that call.
// Threads: one receiving thread at a time drives the receive side; BuildFrame (const, no state)
// may be called from any thread at the same time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "diagnostics/callback_logger.h"

namespace creel::tcp {

inline constexpr std::int32_t kMaxFrameLength = 10'485'760;
inline constexpr std::size_t kReadSize = 65'536;

class FixedHeaderFraming {
 public:
  using Clock = std::chrono::steady_clock;
  using FrameSink = std::function<void(std::span<const std::uint8_t> payload)>;
  static constexpr std::size_t kHeaderSize = 4;

  explicit FixedHeaderFraming(std::int32_t maxLength = kMaxFrameLength,
                              Clock::duration expiry = std::chrono::seconds(1));
  ~FixedHeaderFraming();
  FixedHeaderFraming(const FixedHeaderFraming&) = delete;
  FixedHeaderFraming& operator=(const FixedHeaderFraming&) = delete;

  [[nodiscard]] std::int32_t MaxLength() const noexcept { return maxLength_; }
  [[nodiscard]] Clock::duration Expiry() const noexcept { return expiry_; }

  // Where refusals and sink failures are written (none: they are only dropped).
  void SetLogger(std::shared_ptr<CallbackLogger> logger);
  // Receives each complete payload.
  void SetSink(FrameSink sink);

  // The frame for payload: its length as 4 bytes little-endian, then the payload. Throws TcpError
  // "发送数据大于设定值，相同解析器可能无法收到有效数据，已终止发送" above MaxLength().
  [[nodiscard]] std::vector<std::uint8_t> BuildFrame(std::span<const std::uint8_t> payload) const;

  // The space the next read goes into: kReadSize bytes.
  [[nodiscard]] std::span<std::uint8_t> ReceiveBuffer();
  // count bytes (at most kReadSize) were read into the span ReceiveBuffer gave last.
  void Commit(std::size_t count, Clock::time_point now);
  // Bytes of one read that lie elsewhere.
  void Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

  // Bytes of a partial frame held for the next read.
  [[nodiscard]] std::size_t PendingBytes() const noexcept { return end_ - begin_; }

 private:
  // Delivers the complete frames at the start of [p, p + len) and returns how many bytes they
  // took, or kStopped after a refusal or a sink failure (everything gathered is then dropped).
  std::size_t ParseFrames(const std::uint8_t* p, std::size_t len);
  bool Deliver(const std::uint8_t* payload, std::size_t n);
  void Refuse(const char* text);
  void Drop() noexcept;
  // Room for `need` more bytes after end_ (moving the partial frame to the front or growing).
  void MakeRoom(std::size_t need);
  void Append(const std::uint8_t* p, std::size_t n);
  [[nodiscard]] bool Expired(Clock::time_point now) const noexcept;

  static constexpr std::size_t kStopped = static_cast<std::size_t>(-1);

  std::int32_t maxLength_;
  Clock::duration expiry_;
  std::shared_ptr<CallbackLogger> logger_;
  FrameSink sink_;

  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // the partial frame is [begin_, end_)
  std::size_t end_ = 0;
  Clock::time_point storedAt_{};
};

// Makes a new framing layer for each connection attempt.
using FramingFactory = std::function<std::unique_ptr<FixedHeaderFraming>()>;

// The factory of 4-byte fixed-header layers with the defaults (10,485,760 bytes, one second).
[[nodiscard]] FramingFactory FixedHeaderFramingFactory();

}  // namespace creel::tcp
