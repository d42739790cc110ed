// FrameDecoder: the server's incremental parser of the framing layer (a 4-byte little-endian
// signed length, then that many payload bytes, frames back to back in the stream).
//
// Bytes are fed as they arrive, in pieces of any size; every complete payload is handed to the
// caller's callback, in order. A header whose length is negative or above kMaxPayload puts the
// decoder in a failed state: Feed reports the reason and the connection is to be closed.
// Memory grows with the bytes actually received, never with the length a header announces.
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

  // Parses `data`, calling `onFrame` once per completed frame (the span is valid only during the
  // call). Returns the reason when a bad header is met; the rest of `data` is then ignored and so
  // is every later call. Frames completed before the bad header have been delivered.
  [[nodiscard]] std::optional<std::string> Feed(std::span<const std::uint8_t> data,
                                                const FrameHandler& onFrame);

  // True while the bytes of an incomplete frame (header or payload) are held.
  [[nodiscard]] bool HasPartial() const noexcept { return headerFill_ > 0; }
  // How many frames have been completed so far.
  [[nodiscard]] std::uint64_t FramesCompleted() const noexcept { return framesCompleted_; }
  [[nodiscard]] bool Failed() const noexcept { return failed_; }

 private:
  std::array<std::uint8_t, 4> header_{};
  std::size_t headerFill_ = 0;   // 0..4; 4 while the payload is being gathered
  std::size_t expected_ = 0;     // payload length of the current frame
  std::vector<std::uint8_t> payload_;
  std::uint64_t framesCompleted_ = 0;
  bool failed_ = false;
};

}  // namespace creel::server
