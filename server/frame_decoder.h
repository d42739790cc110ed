// FrameDecoder: the server's incremental parser of the framing layer (a 4-byte little-endian
// signed length, then that many payload bytes, frames back to back in the stream).
//
// Bytes are fed as they arrive, in pieces of any size; every complete payload is handed to the
// caller's callback, in order. A header whose length is negative or above kMaxPayload puts the
// decoder in a failed state: Feed reports the reason and the connection is to be closed.
// Memory grows with the bytes actually received, never with the length a header announces, and
// the payload buffer never grows beyond the announced length.
// With an admission callback the caller decides, once a header is complete, whether the payload
// may be gathered now; a refused frame waits (holding only its header) until Admit.
// The decoder owns its buffers. Not thread-safe: one connection's strand uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace creel::server {

class FrameDecoder {
 public:
  static constexpr std::int32_t kMaxPayload = 10'485'760;
  using FrameHandler = std::function<void(std::span<const std::uint8_t> payload)>;
  // Asked once per complete header with its payload length: true lets the payload be read now.
  using Admission = std::function<bool(std::size_t length)>;

  struct Progress {
    std::size_t consumed = 0;          // bytes of the piece taken
    std::optional<std::string> error;  // the reason, when a bad header was met
  };

  // Parses `data`, calling `onFrame` once per completed frame (the span is valid only during the
  // call). Returns the reason when a bad header is met; the rest of `data` is then ignored and so
  // is every later call. Frames completed before the bad header have been delivered.
  [[nodiscard]] std::optional<std::string> Feed(std::span<const std::uint8_t> data,
                                                const FrameHandler& onFrame);

  // As Feed, but asks `admit` after every complete header; when it refuses, parsing stops right
  // after that header and `consumed` tells how much of `data` was taken. Once Admit has been
  // called, feed again (an empty piece completes an admitted frame of length 0).
  [[nodiscard]] Progress FeedAdmitted(std::span<const std::uint8_t> data, const Admission& admit,
                                      const FrameHandler& onFrame);
  // Lets the payload of the frame waiting for admission be read.
  void Admit() noexcept { admitted_ = true; }

  // True while the bytes of an incomplete frame (header or payload) are held.
  [[nodiscard]] bool HasPartial() const noexcept { return headerFill_ > 0; }
  // True while a complete header waits for admission.
  [[nodiscard]] bool AwaitingAdmission() const noexcept { return headerFill_ == 4 && !admitted_; }
  // The most bytes worth reading now without going past the current frame and the next header:
  // what a caller reads so that no byte of a frame it may refuse is ever taken. 0 while waiting
  // for admission or after a failure.
  [[nodiscard]] std::size_t UsefulReadSize() const noexcept;
  // Bytes of memory held for the partial frame.
  [[nodiscard]] std::size_t HeldBytes() const noexcept { return payload_.capacity(); }
  // How many frames have been completed so far.
  [[nodiscard]] std::uint64_t FramesCompleted() const noexcept { return framesCompleted_; }
  [[nodiscard]] bool Failed() const noexcept { return failed_; }

 private:
  std::array<std::uint8_t, 4> header_{};
  std::size_t headerFill_ = 0;  // 0..4; 4 while the payload is being gathered
  std::size_t expected_ = 0;    // payload length of the current frame
  bool admitted_ = false;       // the current frame's payload may be gathered
  std::vector<std::uint8_t> payload_;
  std::uint64_t framesCompleted_ = 0;
  bool failed_ = false;
};

}  // namespace creel::server
