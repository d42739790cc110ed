// The receive framing on its own, fed by hand with a clock of the test's choosing. Every case runs
// through both ways in: bytes read elsewhere (Feed) and reads into the layer's own buffer
// (ReceiveBuffer/Commit).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/little_endian.h"
#include "messaging/tcp/fixed_header_framing.h"
#include "messaging/tcp/tcp_error.h"
#include "test_support.h"

namespace creel::tcp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace creel::testing;
using Clock = FixedHeaderFraming::Clock;

// Drives the receive framing with hand-made reads and invented times, so that splitting and expiry
// can be tested without sockets or waiting. The fixture's Read sends the same bytes through Feed
// or through ReceiveBuffer and Commit, depending on the parameter, and the sink and the logger
// record what comes out. A frame is a four-byte little-endian length and its payload. Separate
// tests check that in-place reads avoid copying, how 32-bit numbers are laid out, and how frames
// are built for sending.
enum class Way { Feed, InPlace };

class FramingTest : public ::testing::TestWithParam<Way> {
 protected:
  FramingTest() {
    framing_.SetLogger(RecordingLogger(log_));
    // The payload is a view of memory the sink does not own, so its text is copied before the call
    // returns.
    framing_.SetSink([this](std::span<const std::uint8_t> payload) {
      if (failNext_) {
        // Cleared before the throw, so exactly one frame fails and later frames go through again.
        failNext_ = false;
        throw std::runtime_error("handler broke");
      }
      frames_.push_back(ToText(payload));
      sizes_.push_back(payload.size());
    });
  }

  // One read of `bytes` arriving `at` seconds after the start.
  void Read(const Bytes& bytes, double at = 0.0) {
    // The time is an offset in seconds from a fixed start, converted to the clock's own unit; no
    // test has to sleep.
    const auto now =
        t0_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    if (GetParam() == Way::Feed) {
      framing_.Feed(bytes, now);
      return;
    }
    // An in-place read can take no more than the buffer offers. A failed assertion here leaves
    // this helper, not the calling test.
    ASSERT_LE(bytes.size(), kReadSize);
    const std::span<std::uint8_t> into = framing_.ReceiveBuffer();
    ASSERT_EQ(into.size(), kReadSize);
    std::copy(bytes.begin(), bytes.end(), into.begin());
    // Commit is told how many bytes really arrived, since the rest of the span holds no data from
    // this read.
    framing_.Commit(bytes.size(), now);
  }

  FixedHeaderFraming framing_;
  EventLog log_;
  std::vector<std::string> frames_;
  std::vector<std::size_t> sizes_;
  bool failNext_ = false;
  const Clock::time_point t0_ = Clock::now();
};

TEST_P(FramingTest, OneReadMayCompleteSeveralFrames) {
  Read(Concat({FrameOf("abc"), FrameOf(""), FrameOf("defg")}));
  // A frame with length 0 is delivered as an empty payload, not skipped.
  EXPECT_THAT(frames_, ElementsAre("abc", "", "defg"));
  EXPECT_EQ(framing_.PendingBytes(), 0U);
}

TEST_P(FramingTest, AFrameMaySpreadOverManyReadsHeaderIncluded) {
  const Bytes frame = Concat({FrameOf("hello world"), FrameOf("x")});
  for (std::size_t i = 0; i < frame.size(); ++i) {
    Read(Bytes{frame[i]}, 0.01 * static_cast<double>(i));
    // "hello world" takes 4 + 11 = 15 bytes, so nothing may be delivered until the fifteenth byte
    // is in.
    if (i + 1 < 15) {
      EXPECT_THAT(frames_, IsEmpty()) << "after byte " << i;
    }
  }
  EXPECT_THAT(frames_, ElementsAre("hello world", "x"));
}

TEST_P(FramingTest, ReadEndingInsideTheNextFrameKeepsItsStart) {
  const Bytes two = Concat({FrameOf("first"), FrameOf("second")});
  // The first frame is 4 + 5 = 9 bytes, so a cut at 12 leaves three bytes of the next header
  // waiting, not even enough to know its length.
  Read(Bytes(two.begin(), two.begin() + 12), 0.0);
  EXPECT_THAT(frames_, ElementsAre("first"));
  EXPECT_EQ(framing_.PendingBytes(), 3U);
  Read(Bytes(two.begin() + 12, two.end()), 0.5);
  EXPECT_THAT(frames_, ElementsAre("first", "second"));
}

// Partial data expires when the next read comes more than one second after it was stored.
TEST_P(FramingTest, SplitFrameWithinOneSecondIsDeliveredWhole) {
  const Bytes frame = FrameOf("hello");
  Read(Bytes(frame.begin(), frame.begin() + 6), 0.0);
  Read(Bytes(frame.begin() + 6, frame.end()), 1.0);  // exactly one second: not yet stale
  EXPECT_THAT(frames_, ElementsAre("hello"));
}

TEST_P(FramingTest, SplitFrameBeyondOneSecondIsDroppedAndTheLateBytesStartAFrame) {
  Read(Concat({Header(5), ToBytes("he")}), 0.0);
  // If the old data were still held, the frame would lack three bytes and take them from this
  // header, and "xyz" would never be seen whole.
  Read(FrameOf("xyz"), 1.001);
  EXPECT_THAT(frames_, ElementsAre("xyz"));
}

TEST_P(FramingTest, EveryStoringReadRestartsTheExpiry) {
  const Bytes frame = FrameOf("abcdef");
  Read(Bytes(frame.begin(), frame.begin() + 5), 0.0);
  Read(Bytes(frame.begin() + 5, frame.begin() + 7), 0.9);
  // 1.8 seconds after the first part but 0.9 after the second: measured from the first part, the
  // frame would already have expired.
  Read(Bytes(frame.begin() + 7, frame.end()), 1.8);
  EXPECT_THAT(frames_, ElementsAre("abcdef"));
}

struct Refusal {
  std::int32_t length;
  const char* text;
};

TEST_P(FramingTest, RefusedLengthsDropTheRestOfTheReadAndKeepGoing) {
  const Refusal refusals[] = {
      {-1, "Error: 接收数据长度错误，已放弃接收"},
      {std::numeric_limits<std::int32_t>::min(), "Error: 接收数据长度错误，已放弃接收"},
      {10'485'761, "Error: 接收数据长度大于设定值，已放弃接收"}};
  // One framing object serves all three cases, so time has to keep moving forward from one case to
  // the next.
  double at = 0.0;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.length);
    frames_.clear();
    // A frame, then the bad header and a frame behind it in the same read.
    Read(Concat({FrameOf("before"), Header(r.length), FrameOf("lost")}), at);
    EXPECT_THAT(frames_, ElementsAre("before"));
    // Nothing may be kept after a refusal: with a bad length there is no telling where the next
    // frame begins.
    EXPECT_EQ(framing_.PendingBytes(), 0U);
    // The next read is parsed from its first byte.
    Read(FrameOf("after"), at + 0.1);
    EXPECT_THAT(frames_, ElementsAre("before", "after"));
    at += 0.2;
  }
  // The log is not cleared between the cases, so this also shows that each refusal was reported
  // once and in order.
  EXPECT_THAT(log_.Events(), ElementsAre(refusals[0].text, refusals[1].text, refusals[2].text));
}

TEST_P(FramingTest, ABadHeaderSpreadOverReadsIsRefusedWhenComplete) {
  const Bytes bad = Header(-5);
  Read(Bytes(bad.begin(), bad.begin() + 2), 0.0);
  // Two bytes of a header are not enough to judge the length, so nothing is reported yet.
  EXPECT_THAT(log_.Events(), IsEmpty());
  Read(Concat({Bytes(bad.begin() + 2, bad.end()), FrameOf("lost")}), 0.1);
  EXPECT_THAT(log_.Events(), ElementsAre("Error: 接收数据长度错误，已放弃接收"));
  Read(FrameOf("ok"), 0.2);
  EXPECT_THAT(frames_, ElementsAre("ok"));
}

TEST_P(FramingTest, TheLargestFrameIsAccepted) {
  const std::size_t n = 10'485'760;
  // The limit itself, 10,485,760, is allowed; one more is refused in the test above. The small
  // frame behind it shows that parsing goes on at the right byte.
  Bytes all = Concat({Header(static_cast<std::int32_t>(n)), Bytes(n, 0x5A), FrameOf("tail")});
  for (std::size_t off = 0; off < all.size(); off += kReadSize) {
    Read(Bytes(all.begin() + static_cast<std::ptrdiff_t>(off),
               all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), off + kReadSize))),
         0.0);
  }
  ASSERT_EQ(sizes_.size(), 2U);
  EXPECT_EQ(sizes_[0], n);
  // 0x5A is the letter Z, so any other character found means that the payload was damaged while it
  // was put together.
  EXPECT_EQ(frames_[0].find_first_not_of('Z'), std::string::npos);
  EXPECT_EQ(frames_[1], "tail");
  EXPECT_THAT(log_.Events(), IsEmpty());
}

TEST_P(FramingTest, AFailingSinkIsLoggedAndTheRestOfThatReadDropped) {
  failNext_ = true;
  Read(Concat({FrameOf("boom"), FrameOf("lost")}), 0.0);
  EXPECT_THAT(frames_, IsEmpty());
  EXPECT_THAT(log_.Events(), ElementsAre("Error: handler broke"));
  Read(FrameOf("next"), 0.1);
  EXPECT_THAT(frames_, ElementsAre("next"));
}

TEST_P(FramingTest, AFailingSinkOnASpanningFrameDropsWhatWasGathered) {
  const Bytes frame = FrameOf("spanning");
  // The header and "spa": this frame is finished from stored bytes, a different situation from the
  // frame above that lies whole in one read.
  Read(Bytes(frame.begin(), frame.begin() + 7), 0.0);
  failNext_ = true;
  Read(Concat({Bytes(frame.begin() + 7, frame.end()), FrameOf("lost")}), 0.1);
  // The gathered bytes must go although the sink threw; left behind, they would be put in front of
  // the next read.
  EXPECT_EQ(framing_.PendingBytes(), 0U);
  Read(FrameOf("next"), 0.2);
  EXPECT_THAT(frames_, ElementsAre("next"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, FramingTest, ::testing::Values(Way::Feed, Way::InPlace),
                         [](const auto& info) {
                           return info.param == Way::Feed ? std::string("Feed")
                                                          : std::string("InPlace");
                         });

TEST(FramingInPlaceTest, FramesSpanningReadsAreAssembledWhereTheyLand) {
  FixedHeaderFraming framing;
  std::vector<const std::uint8_t*> where;
  std::vector<std::size_t> sizes;
  // Records where each payload lies rather than what it holds, since the addresses are what this
  // test is about.
  framing.SetSink([&](std::span<const std::uint8_t> p) {
    where.push_back(p.data());
    sizes.push_back(p.size());
  });
  // Frames of 64 KiB payload: each spans two reads of 65,536 bytes.
  const std::size_t payload = 65536;
  Bytes stream;
  for (int i = 0; i < 8; ++i) {
    const Bytes h = Header(static_cast<std::int32_t>(payload));
    stream.insert(stream.end(), h.begin(), h.end());
    stream.insert(stream.end(), payload, static_cast<std::uint8_t>(i));
  }
  // One time for all reads, so no partial frame can expire.
  const auto now = FixedHeaderFraming::Clock::now();
  std::vector<const std::uint8_t*> buffers;
  // The stream is 8 x 65,540 = 524,320 bytes, which makes eight full reads and a ninth of 32
  // bytes. Each frame starts four bytes later within its read than the one before, so all of them
  // cross a read boundary.
  for (std::size_t off = 0; off < stream.size(); off += kReadSize) {
    // Asked for again before each read, because the place to write to moves with every commit.
    const std::span<std::uint8_t> into = framing.ReceiveBuffer();
    buffers.push_back(into.data());
    const std::size_t n = std::min(kReadSize, stream.size() - off);
    std::memcpy(into.data(), stream.data() + off, n);
    framing.Commit(n, now);
  }
  ASSERT_EQ(sizes.size(), 8U);
  for (std::size_t s : sizes) EXPECT_EQ(s, payload);
  // Once the buffer has grown for spanning frames (at the second read), each read lands right
  // behind the one before and every frame is delivered where its bytes lie: nothing is copied.
  for (std::size_t i = 2; i < buffers.size(); ++i) {
    EXPECT_EQ(buffers[i], buffers[i - 1] + kReadSize) << "read " << i;
  }
  for (std::size_t i = 1; i < where.size(); ++i) {
    // Neighbouring payloads are 65,540 bytes apart: one payload and the four bytes of the next
    // header.
    EXPECT_EQ(where[i], where[i - 1] + payload + 4) << "frame " << i;
  }
}

TEST(LittleEndianTest, StoreAndLoadAgreeWithTheWireOrder) {
  struct Row {
    std::uint32_t value;
    Bytes wire;
  };
  const Row rows[] = {{0, {0, 0, 0, 0}},
                      {3, {3, 0, 0, 0}},
                      {10'485'760, {0x00, 0x00, 0xA0, 0x00}},
                      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
                      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Row& row : rows) {
    // Filled with a value that appears in none of the rows, so a byte that StoreLe32 leaves
    // unwritten shows up.
    Bytes stored(4, 0xEE);
    StoreLe32(stored.data(), row.value);
    EXPECT_EQ(stored, row.wire) << row.value;
    EXPECT_EQ(LoadLe32(row.wire.data()), row.value) << row.value;
  }
}

TEST(FramingSendTest, BuildFrameWritesTheLittleEndianLengthThenThePayload) {
  const FixedHeaderFraming framing;
  EXPECT_EQ(framing.BuildFrame(ToBytes("abc")), Concat({Bytes{3, 0, 0, 0}, ToBytes("abc")}));
  // An empty payload still gives a frame, made of the header alone.
  EXPECT_EQ(framing.BuildFrame({}), (Bytes{0, 0, 0, 0}));
  const Bytes largest(10'485'760, 1);
  const Bytes frame = framing.BuildFrame(largest);
  // The limit applies to the payload; the four header bytes come on top of it.
  EXPECT_EQ(frame.size(), 10'485'764U);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x00, 0x00, 0xA0, 0x00}));
}

TEST(FramingSendTest, OversizePayloadIsRefusedWithTheLayersText) {
  const FixedHeaderFraming framing;
  // One byte over the largest payload that the test above accepts.
  const Bytes tooLong(10'485'761, 1);
  try {
    (void)framing.BuildFrame(tooLong);
    ADD_FAILURE() << "no refusal";
  } catch (const TcpError& e) {
    // The exact text is compared as well as the kind, so a change to the wording breaks this test.
    EXPECT_STREQ(e.what(), "发送数据大于设定值，相同解析器可能无法收到有效数据，已终止发送");
    EXPECT_EQ(e.Kind(), TcpErrorKind::Oversize);
  }
}

}  // namespace
}  // namespace creel::tcp
