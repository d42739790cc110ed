// The frame decoder must give the same frames and the same refusal however a stream is cut into
// reads. The first byte picks the read size; the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/frame_decoder.h"

namespace {

struct Outcome {
  std::vector<std::vector<std::uint8_t>> frames;
  std::optional<std::string> refusal;
};

Outcome Decode(std::span<const std::uint8_t> stream, std::size_t readSize) {
  creel::server::FrameDecoder decoder;
  Outcome out;
  for (std::size_t at = 0; at < stream.size() && !out.refusal; at += readSize) {
    const auto piece = stream.subspan(at, std::min(readSize, stream.size() - at));
    out.refusal = decoder.Feed(piece, [&](std::span<const std::uint8_t> payload) {
      out.frames.emplace_back(payload.begin(), payload.end());
    });
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readSize = 1 + data[0] % 16;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const Outcome whole = Decode(stream, stream.size() + 1);
  const Outcome pieces = Decode(stream, readSize);
  if (whole.frames != pieces.frames || whole.refusal.has_value() != pieces.refusal.has_value()) {
    std::abort();
  }
  return 0;
}
