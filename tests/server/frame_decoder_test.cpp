#include "server/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace creel::server {
namespace {

std::vector<std::uint8_t> Header(std::int32_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

std::vector<std::uint8_t> Frame(const std::string& payload) {
  std::vector<std::uint8_t> frame = Header(static_cast<std::int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

struct Collector {
  std::vector<std::string> frames;
  FrameDecoder::FrameHandler Handler() {
    return [this](std::span<const std::uint8_t> p) { frames.emplace_back(p.begin(), p.end()); };
  }
};

TEST(FrameDecoder, DeliversEveryFrameWholeWhateverTheSplitPoints) {
  // Three frames back to back, one of them empty, cut into pieces of every size from 1 byte up:
  // headers and payloads are split across pieces and pieces hold several frames.
  std::vector<std::uint8_t> stream;
  for (const std::string& p : {std::string("abc"), std::string(), std::string(300, 'x')}) {
    const auto f = Frame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    FrameDecoder decoder;
    Collector got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      ASSERT_FALSE(decoder.Feed(std::span(stream).subspan(at, n), got.Handler()));
    }
    ASSERT_EQ(got.frames, (std::vector<std::string>{"abc", "", std::string(300, 'x')})) << "piece " << piece;
    EXPECT_FALSE(decoder.HasPartial());
    EXPECT_EQ(decoder.FramesCompleted(), 3u);
  }
}

TEST(FrameDecoder, HoldsAPartialFrameUntilItsLastByte) {
  FrameDecoder decoder;
  Collector got;
  const auto frame = Frame("hello");
  ASSERT_FALSE(decoder.Feed(std::span(frame).first(2), got.Handler()));
  EXPECT_TRUE(decoder.HasPartial());
  ASSERT_FALSE(decoder.Feed(std::span(frame).subspan(2, frame.size() - 3), got.Handler()));
  EXPECT_TRUE(decoder.HasPartial());
  EXPECT_TRUE(got.frames.empty());
  ASSERT_FALSE(decoder.Feed(std::span(frame).last(1), got.Handler()));
  EXPECT_FALSE(decoder.HasPartial());
  EXPECT_EQ(got.frames, std::vector<std::string>{"hello"});
}

TEST(FrameDecoder, RefusesNegativeAndOversizedLengthsAfterEarlierFrames) {
  struct Case {
    std::int32_t length;
    const char* reason;
  };
  for (const Case& c : {Case{-1, "negative"}, Case{INT32_MIN, "negative"}, Case{10'485'761, "above the limit"},
                        Case{INT32_MAX, "above the limit"}}) {
    FrameDecoder decoder;
    Collector got;
    std::vector<std::uint8_t> data = Frame("first");
    const auto bad = Header(c.length);
    data.insert(data.end(), bad.begin(), bad.end());
    const auto later = Frame("never");
    data.insert(data.end(), later.begin(), later.end());
    const auto error = decoder.Feed(data, got.Handler());
    ASSERT_TRUE(error) << c.length;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_NE(error->find(std::to_string(c.length)), std::string::npos) << *error;
    EXPECT_EQ(got.frames, std::vector<std::string>{"first"});
    EXPECT_TRUE(decoder.Failed());
    EXPECT_TRUE(decoder.Feed(later, got.Handler())) << "a failed stream stays failed";
    EXPECT_EQ(got.frames.size(), 1u);
  }
}

TEST(FrameDecoder, AcceptsAPayloadOfExactlyTheLimit) {
  FrameDecoder decoder;
  std::size_t delivered = 0;
  const auto header = Header(FrameDecoder::kMaxPayload);
  ASSERT_FALSE(decoder.Feed(header, [&](auto p) { delivered = p.size(); }));
  const std::vector<std::uint8_t> chunk(65'536, 7);
  for (std::size_t sent = 0; sent < static_cast<std::size_t>(FrameDecoder::kMaxPayload); sent += chunk.size()) {
    ASSERT_FALSE(decoder.Feed(chunk, [&](auto p) { delivered = p.size(); }));
  }
  EXPECT_EQ(delivered, static_cast<std::size_t>(FrameDecoder::kMaxPayload));
}

}  // namespace
}  // namespace creel::server
