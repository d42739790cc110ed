/*
 * Checks a decoder that cuts a byte stream back into whole payloads, each preceded by a four-byte
 * little-endian length. Header and Frame build the input, which the tests pass to Feed, whose
 * result is set only on an error, or to FeedAdmitted, which also asks a callback whether each
 * announced length may come in. A refused frame stops the stream right behind its header until
 * Admit is called. Completed payloads reach a handler, often the one from Collector, whose list
 * shows what arrived and in which order.
 */
#include "server/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace creel::server {
namespace {

// Takes a signed length so that tests can announce negative ones. The shifts work on the unsigned
// value: 300 is 0x12C and gives 2C 01 00 00, while -1 gives four FF bytes.
std::vector<std::uint8_t> Header(std::int32_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

std::vector<std::uint8_t> Frame(const std::string& payload) {
  std::vector<std::uint8_t> frame = Header(static_cast<std::int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

struct Collector {
  std::vector<std::string> frames;
  // The handler keeps a pointer to this Collector, which must therefore stay in place while the
  // handler is in use. It copies the bytes, so the frames remain readable after the decoder has
  // moved on.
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
  // The stream has 7 + 4 + 304 = 315 bytes. Piece 1 splits even the headers byte by byte, and
  // piece 315 delivers all three frames in one call.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    FrameDecoder decoder;
    Collector got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter: with pieces of 200 the second one has 115 bytes.
      const std::size_t n = std::min(piece, stream.size() - at);
      ASSERT_FALSE(decoder.Feed(std::span(stream).subspan(at, n), got.Handler()));
    }
    ASSERT_EQ(got.frames, (std::vector<std::string>{"abc", "", std::string(300, 'x')}))
        << "piece " << piece;
    EXPECT_FALSE(decoder.HasPartial());
    EXPECT_EQ(decoder.FramesCompleted(), 3u);
  }
}

TEST(FrameDecoder, HoldsAPartialFrameUntilItsLastByte) {
  FrameDecoder decoder;
  Collector got;
  const auto frame = Frame("hello");
  // The frame has 9 bytes and arrives as 2, 6 and 1: half a header, then the rest of it with
  // "hell", then the final "o".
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
  // Takes both ends of each refused range: -1 and INT32_MIN, then 10 * 1024 * 1024 + 1 and
  // INT32_MAX.
  for (const Case& c : {Case{-1, "negative"}, Case{INT32_MIN, "negative"},
                        Case{10'485'761, "above the limit"}, Case{INT32_MAX, "above the limit"}}) {
    FrameDecoder decoder;
    Collector got;
    std::vector<std::uint8_t> data = Frame("first");
    const auto bad = Header(c.length);
    data.insert(data.end(), bad.begin(), bad.end());
    const auto later = Frame("never");
    data.insert(data.end(), later.begin(), later.end());
    // One call carries a good frame, the bad header and another good frame. The first is still
    // delivered although the call returns an error, and the last is never reached.
    const auto error = decoder.Feed(data, got.Handler());
    ASSERT_TRUE(error) << c.length;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_NE(error->find(std::to_string(c.length)), std::string::npos) << *error;
    EXPECT_EQ(got.frames, std::vector<std::string>{"first"});
    EXPECT_TRUE(decoder.Failed());
    // After a bad length nothing tells where the next header starts, so even a well-formed frame
    // must be refused from here on.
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
  // Relies on the limit being a multiple of 65,536. Otherwise the last chunk would run past the
  // payload and its remaining bytes would be read as the next header.
  for (std::size_t sent = 0; sent < static_cast<std::size_t>(FrameDecoder::kMaxPayload);
       sent += chunk.size()) {
    ASSERT_FALSE(decoder.Feed(chunk, [&](auto p) { delivered = p.size(); }));
  }
  EXPECT_EQ(delivered, static_cast<std::size_t>(FrameDecoder::kMaxPayload));
}

TEST(FrameDecoder, ARefusedFrameWaitsAtItsHeaderUntilAdmitted) {
  // Frames "ab", "" and "xyz": the first and the empty one are refused at first, the third
  // admitted at once. Reads sized by UsefulReadSize never take a byte past the next header.
  std::vector<std::uint8_t> stream;
  for (const char* p : {"ab", "", "xyz"}) {
    const auto f = Frame(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  FrameDecoder decoder;
  Collector got;
  std::vector<std::size_t> asked;
  bool open = false;
  // Records each length it is asked about. The final list 2, 0, 3 proves that a frame let in
  // through Admit is not asked about again.
  const FrameDecoder::Admission admit = [&](std::size_t length) {
    asked.push_back(length);
    return open || length == 3;
  };
  std::size_t at = 0;
  int refusals = 0;
  // The second condition matters when the bytes are used up while a frame still waits at its
  // header.
  while (at < stream.size() || decoder.AwaitingAdmission()) {
    const std::size_t want = decoder.UsefulReadSize();
    if (want == 0) {
      ASSERT_TRUE(decoder.AwaitingAdmission());
      ++refusals;
      decoder.Admit();
      // An empty frame has no payload byte whose arrival could complete it, so the decoder is
      // called once with no input after Admit.
      const auto resumed =
          decoder.FeedAdmitted({}, admit, got.Handler());  // completes an empty frame
      ASSERT_FALSE(resumed.error);
      continue;
    }
    const std::size_t n = std::min(want, stream.size() - at);
    const auto progress =
        decoder.FeedAdmitted(std::span(stream).subspan(at, n), admit, got.Handler());
    ASSERT_FALSE(progress.error);
    ASSERT_EQ(progress.consumed, n) << "a read sized by UsefulReadSize is taken whole";
    at += n;
  }
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(asked, (std::vector<std::size_t>{2, 0, 3}));
  EXPECT_EQ(got.frames, (std::vector<std::string>{"ab", "", "xyz"}));
  // A refused header stops a bigger piece right after itself.
  FrameDecoder other;
  Collector none;
  // Of the 17 bytes offered only the 4 of the first header are consumed. The caller has to keep
  // the other 13 and offer them again after admitting the frame.
  const auto progress = other.FeedAdmitted(
      stream, [](std::size_t) { return false; }, none.Handler());
  EXPECT_EQ(progress.consumed, 4u);
  EXPECT_TRUE(other.AwaitingAdmission());
  EXPECT_EQ(other.UsefulReadSize(), 0u);
  EXPECT_TRUE(none.frames.empty());
}

TEST(FrameDecoder, APartialPayloadNeverHoldsMoreThanItsAnnouncedLength) {
  for (const std::size_t length :
       {std::size_t{1000}, std::size_t{100'000}, std::size_t{3'000'001}}) {
    FrameDecoder decoder;
    std::size_t delivered = 0;
    const auto handler = [&](std::span<const std::uint8_t> p) { delivered = p.size(); };
    ASSERT_FALSE(decoder.Feed(Header(static_cast<std::int32_t>(length)), handler));
    const std::vector<std::uint8_t> chunk(4099, 1);
    std::size_t sent = 0;
    // The strict comparison leaves at least one byte for the last Feed, so no frame completes
    // inside the loop. For 100,000 bytes it sends 24 chunks, 98,376 bytes, and leaves 1,624; for
    // 1000 it does not run at all.
    while (sent + chunk.size() < length) {
      ASSERT_FALSE(decoder.Feed(chunk, handler));
      sent += chunk.size();
      // The two bounds enclose the buffer: at least what was sent, at most what was announced. A
      // buffer that grew by doubling could pass the upper one.
      ASSERT_LE(decoder.HeldBytes(), length) << sent;
      ASSERT_GE(decoder.HeldBytes(), sent);
    }
    ASSERT_FALSE(decoder.Feed(std::span(chunk).first(length - sent), handler));
    EXPECT_EQ(delivered, length);
    EXPECT_EQ(decoder.HeldBytes(), 0u);
  }
}

}  // namespace
}  // namespace creel::server
