/*
 * Splits a byte stream into length-prefixed payloads, keeping its place between calls so that a
 * piece may end anywhere. A complete header is checked, then put to the admission callback, and
 * only then is its payload gathered or handed on. A refusal leaves the header filled, and parsing
 * resumes at the payload once Admit has been called. A bad length fails the decoder for good.
 */
#include "server/frame_decoder.h"

#include <algorithm>

#include "messaging/little_endian.h"

namespace creel::server {

namespace {

// The header's length, signed: a negative one fails the stream.
std::int32_t ReadLength(const std::array<std::uint8_t, 4>& h) {
  return static_cast<std::int32_t>(LoadLe32(h.data()));
}

}  // namespace

std::optional<std::string> FrameDecoder::Feed(std::span<const std::uint8_t> data,
                                              const FrameHandler& onFrame) {
  // Without an admission callback each valid header is admitted at once, so no frame waits here.
  return FeedAdmitted(data, nullptr, onFrame).error;
}

std::size_t FrameDecoder::UsefulReadSize() const noexcept {
  if (failed_) return 0;
  if (headerFill_ < 4) return 4 - headerFill_;
  if (!admitted_) return 0;
  // With 40 of 100 payload bytes held this gives 64: the missing 60 and the next header.
  return expected_ - payload_.size() + 4;
}

FrameDecoder::Progress FrameDecoder::FeedAdmitted(std::span<const std::uint8_t> data,
                                                  const Admission& admit,
                                                  const FrameHandler& onFrame) {
  if (failed_) return {0, std::string("the stream has already failed")};
  std::size_t pos = 0;
  // A filled header keeps the loop running without input, so that a frame of length 0 still
  // completes; the breaks below end it when a payload needs more bytes.
  while (pos < data.size() || headerFill_ == 4) {
    if (headerFill_ < 4) {
      const std::size_t take = std::min<std::size_t>(4 - headerFill_, data.size() - pos);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), take,
                  header_.begin() + static_cast<std::ptrdiff_t>(headerFill_));
      headerFill_ += take;
      pos += take;
      if (headerFill_ < 4) break;
      const std::int32_t length = ReadLength(header_);
      if (length < 0) {
        failed_ = true;
        return {pos, "frame length " + std::to_string(length) + " is negative"};
      }
      if (length > kMaxPayload) {
        failed_ = true;
        return {pos, "frame length " + std::to_string(length) + " is above the limit of " +
                         std::to_string(kMaxPayload) + " bytes"};
      }
      expected_ = static_cast<std::size_t>(length);
      payload_ = {};
      admitted_ = !admit || admit(expected_);
    }
    if (!admitted_) break;
    // headerFill_ == 4: gathering the payload.
    const std::size_t missing = expected_ - payload_.size();
    const std::size_t available = data.size() - pos;
    if (payload_.empty() && available >= missing) {
      // The whole payload is in this piece: hand it over without copying.
      headerFill_ = 0;
      // The frame's state is cleared before the callback, so HasPartial is already false while
      // onFrame runs.
      admitted_ = false;
      ++framesCompleted_;
      onFrame(data.subspan(pos, missing));
      pos += missing;
      continue;
    }
    const std::size_t take = std::min(missing, available);
    if (take == 0) break;
    // Grows geometrically, but never beyond the announced length.
    if (payload_.capacity() < payload_.size() + take) {
      // With 600 bytes held in a capacity of 600, 100 more arriving and 1,000 expected, doubling
      // asks for 1,200 and the cap makes it 1,000.
      payload_.reserve(
          std::min(expected_, std::max(payload_.size() + take, 2 * payload_.capacity())));
    }
    payload_.insert(payload_.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + take));
    pos += take;
    if (payload_.size() < expected_) break;
    headerFill_ = 0;
    admitted_ = false;
    ++framesCompleted_;
    std::vector<std::uint8_t> done;
    // The swap leaves payload_ without capacity, so HeldBytes drops to 0 and a large frame's
    // memory goes when this block ends.
    done.swap(payload_);
    onFrame(done);
  }
  return {pos, std::nullopt};
}

}  // namespace creel::server
