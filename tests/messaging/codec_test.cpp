// The payload codec: the exact bytes of the feedback message, round trips, and the decoder's
// refusals of malformed or hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "messaging/encode_tool.h"
#include "messaging/socket_msg.h"
#include "messaging/value.h"

namespace creel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Pins the wire format byte for byte and then feeds the decoder both its own output and damaged
// streams. A message is two 32-bit codes, followed by an object stream unless the value is empty;
// a stream is a header, one root record and an end byte. Expected bytes are joined from small
// named pieces, so a test shows which part of the layout it is about. The refusal cases start
// mostly from one good stream and change a single byte by offset, which ties them to the exact
// lengths of those pieces.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the bytes as they are, without a length prefix; callers put the prefix in front
// themselves.
Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

// OpCode 1 and then SubCode 1, each as four bytes with the lowest first.
const Bytes kCodes11 = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
// 17 bytes. The refusal cases below patch it by offset: the root id starts at 1, the header id at
// 5, the major version at 9 and the minor version at 13.
const Bytes kHeader = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The record type, then an object id that must equal the root id in the header.
const Bytes kStringRecord = {0x06, 0x01, 0x00, 0x00, 0x00};
const Bytes kEnd = {0x0B};

TEST(SocketMsgTest, ConstructorsStoreTheirArguments) {
  const SocketMsg none;
  EXPECT_EQ(none.OpCode, 0);
  EXPECT_EQ(none.SubCode, 0);
  EXPECT_TRUE(none.Value.IsEmpty());

  const SocketMsg msg(-7, 42, Value::Text("x"));
  EXPECT_EQ(msg.OpCode, -7);
  EXPECT_EQ(msg.SubCode, 42);
  EXPECT_EQ(msg.Value, Value::Text("x"));
}

TEST(ValueTest, AnEmptyTextIsNotAnEmptyValueAndKindsDoNotMix) {
  EXPECT_TRUE(Value().IsEmpty());
  EXPECT_FALSE(Value::Text("").IsEmpty());
  EXPECT_NE(Value(), Value::Text(""));
  EXPECT_NE(Value::Int32(1), Value::Int64(1));
  EXPECT_NE(Value::Boolean(true), Value::Int32(1));
  // Equality here differs from the built-in one for doubles, where NaN is unequal to itself and
  // 0.0 equals -0.0. The round trip of -0.0 further down relies on this to notice a lost sign.
  EXPECT_EQ(Value::Double(std::numeric_limits<double>::quiet_NaN()),
            Value::Double(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_NE(Value::Double(0.0), Value::Double(-0.0));
  // Asking for the wrong kind throws rather than converting, and an empty value has no kind to ask
  // for.
  EXPECT_THROW((void)Value::Int32(1).AsText(), std::logic_error);
  EXPECT_THROW((void)Value().AsInt32(), std::logic_error);
}

TEST(EncodeMsgTest, FeedbackAbcIsThe35BytesOfTheWire) {
  const Bytes expected = Cat({kCodes11, kHeader, kStringRecord, {0x03, 0x61, 0x62, 0x63}, kEnd});
  // 8 bytes of codes, 17 of header, 5 of string record, 4 for the prefix and text, and 1 end byte.
  ASSERT_EQ(expected.size(), 35U);
  EXPECT_THAT(EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("abc"))),
              ElementsAreArray(expected));
}

TEST(EncodeMsgTest, EmptyTextKeepsItsStringRecord) {
  const Bytes bytes = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("")));
  // The text "" still sends a whole stream with a zero length. That is what lets the receiver tell
  // it from an empty value, which sends no stream at all.
  EXPECT_THAT(bytes, ElementsAreArray(Cat({kCodes11, kHeader, kStringRecord, {0x00}, kEnd})));
  EXPECT_EQ(bytes.size(), 32U);
}

TEST(EncodeMsgTest, EmptyValueIsJustTheCodes) {
  EXPECT_THAT(EncodeTool::EncodeMsg(SocketMsg(1, 1, Value())), ElementsAreArray(kCodes11));
}

TEST(EncodeMsgTest, NegativeCodesAreTwosComplement) {
  const Bytes bytes =
      EncodeTool::EncodeMsg(SocketMsg(-1, std::numeric_limits<std::int32_t>::min(), Value()));
  // -1 is FF in all four bytes; the 32-bit minimum has just its top bit set, which lands in the
  // last byte as 80.
  EXPECT_THAT(bytes, ElementsAreArray(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}));
}

TEST(EncodeMsgTest, ResultIsExactlyAsLongAsThePayload) {
  const Bytes bytes = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(std::string(300, 'q'))));
  // The 25 is 17 for the header, 5 for the string record, 2 for the prefix and 1 for the end. A
  // length of 300 is over 127, so its prefix takes two bytes.
  EXPECT_EQ(bytes.size(), 8U + 25U + 300U);
  // No spare capacity: the buffer has to be sized to the payload, not grown in steps.
  EXPECT_EQ(bytes.capacity(), bytes.size());
}

// The length prefix counts UTF-8 bytes in 7-bit groups; the stream is 23 + prefix + L bytes.
struct PrefixCase {
  // Becomes part of the test's name, so it must be unique and hold nothing but letters, digits and
  // underscores.
  const char* name;
  std::string text;
  // Low group first, with the top bit set on each byte that has another after it. For 200 the low
  // seven bits are 0x48, sent as 0xC8, and the remaining 1 follows as 0x01.
  Bytes prefix;
};

class LengthPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(LengthPrefixTest, StreamIsHeaderStringRecordPrefixBytesEnd) {
  const PrefixCase& c = GetParam();
  const Bytes stream = EncodeTool::EncodeObj(Value::Text(c.text));
  const Bytes expected = Cat({kHeader, kStringRecord, c.prefix, FromText(c.text), kEnd});
  EXPECT_THAT(stream, ElementsAreArray(expected));
  // The fixed 23 bytes are 17 of header, 5 of string record and 1 end byte.
  EXPECT_EQ(stream.size(), 23 + c.prefix.size() + c.text.size());
  EXPECT_EQ(EncodeTool::DecodeObj(stream), Value::Text(c.text));
}

// The lengths sit on both sides of the points where the prefix grows: 127 fits one byte and 128
// needs two, 16383 fits two and 16384 needs three.
INSTANTIATE_TEST_SUITE_P(
    Texts, LengthPrefixTest,
    ::testing::Values(PrefixCase{"TwoCjkCharactersAreSixBytes", "鱼竿", {0x06}},
                      PrefixCase{"Ascii127", std::string(127, 'a'), {0x7F}},
                      PrefixCase{"Ascii128", std::string(128, 'a'), {0x80, 0x01}},
                      PrefixCase{"Ascii200", std::string(200, 'a'), {0xC8, 0x01}},
                      PrefixCase{"Ascii16383", std::string(16383, 'a'), {0xFF, 0x7F}},
                      PrefixCase{"Ascii16384", std::string(16384, 'a'), {0x80, 0x80, 0x01}},
                      PrefixCase{"SeventyCjkCharactersNeedTwoBytes",
                                 [] {
                                   std::string s;
                                   // Three UTF-8 bytes per character make 210 bytes, so the prefix
                                   // is D2 01 although there are just 70 characters.
                                   for (int i = 0; i < 70; ++i) s += "鲫";
                                   return s;
                                 }(),
                                 {0xD2, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeObjTest, IllFormedUtf8BecomesReplacementCharacters) {
  // An encoded surrogate (ED A0 80), a stray continuation byte and a cut-off sequence.
  const std::string text = std::string("a\xED\xA0\x80") + "b\x80" + "c\xE4\xB8";
  // The surrogate gives three replacements, one for each of its bytes, while the cut-off sequence
  // gives one for both. The literal is split because a hex escape runs on over following hex
  // digits: \xBD before b would be read as one longer escape.
  const std::string repaired =
      "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
      "b\xEF\xBF\xBD"
      "c\xEF\xBF\xBD";
  const Bytes stream = EncodeTool::EncodeObj(Value::Text(text));
  // The prefix counts the repaired text, not the input: 9 bytes go in and 18 come out. The
  // single-byte cast holds because 18 is below 128.
  EXPECT_THAT(stream, ElementsAreArray(Cat({kHeader,
                                            kStringRecord,
                                            {static_cast<std::uint8_t>(repaired.size())},
                                            FromText(repaired),
                                            kEnd})));
}

TEST(EncodeObjTest, EmptyValueIsAnArgumentError) {
  // A stream needs a root object, so an empty value is refused here; EncodeMsg deals with it by
  // leaving the stream out.
  EXPECT_THROW((void)EncodeTool::EncodeObj(Value()), std::invalid_argument);
}

TEST(EncodeObjTest, PrimitivesTravelAsBoxedSystemTypes) {
  const Bytes stream = EncodeTool::EncodeObj(Value::Int32(-2));
  // A class record: 0x0C is the length of the type name, then come a member count of 1, 0x07 as
  // the length of the member name, and 0x08 as the primitive type. The value -2 follows as four
  // little-endian bytes.
  const Bytes expected = Cat({kHeader,
                              {0x04, 0x01, 0x00, 0x00, 0x00, 0x0C},
                              FromText("System.Int32"),
                              {0x01, 0x00, 0x00, 0x00, 0x07},
                              FromText("m_value"),
                              {0x00, 0x08},
                              {0xFE, 0xFF, 0xFF, 0xFF},
                              kEnd});
  EXPECT_THAT(stream, ElementsAreArray(expected));
}

TEST(RoundTripTest, MessagesComeBackEqual) {
  // One or more messages for each kind of value, plus extremes. The text of 70,000 bytes needs a
  // three-byte length prefix, and the one with Chinese and an emoji covers three-byte and
  // four-byte UTF-8 characters.
  const std::vector<SocketMsg> messages = {
      SocketMsg(1, 1, Value()),
      SocketMsg(1, 1, Value::Text("")),
      SocketMsg(1, 1, Value::Text("abc")),
      SocketMsg(-5, 2147483647, Value::Text("今天钓到一条鲤鱼，重 2.5 kg 🎣")),
      SocketMsg(3, 4, Value::Text(std::string(70000, 'z'))),
      SocketMsg(0, 0, Value::Boolean(true)),
      SocketMsg(0, 0, Value::Boolean(false)),
      SocketMsg(9, 9, Value::Int32(std::numeric_limits<std::int32_t>::min())),
      SocketMsg(9, 9, Value::Int64(-1234567890123456789)),
      SocketMsg(9, 9, Value::Double(-0.0)),
      SocketMsg(9, 9, Value::Double(3.25)),
  };
  for (const SocketMsg& msg : messages) {
    // Names the value in a failure message, since the loop would otherwise not show which message
    // broke.
    SCOPED_TRACE(msg.Value.Describe());
    const SocketMsg back = EncodeTool::DecodeMsg(EncodeTool::EncodeMsg(msg));
    EXPECT_EQ(back.OpCode, msg.OpCode);
    EXPECT_EQ(back.SubCode, msg.SubCode);
    EXPECT_EQ(back.Value, msg.Value);
  }
}

TEST(DecodeMsgTest, EightBytesGiveAnEmptyValue) {
  const SocketMsg msg = EncodeTool::DecodeMsg(Bytes{0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0});
  EXPECT_EQ(msg.OpCode, -2);
  EXPECT_EQ(msg.SubCode, 7);
  EXPECT_TRUE(msg.Value.IsEmpty());
}

TEST(DecodeMsgTest, FewerThanEightBytesIsAnEndOfDataError) {
  // No bytes, the first code alone, and one byte short of both codes.
  for (std::size_t n : {0U, 4U, 7U}) {
    const Bytes bytes(n, 0x01);
    try {
      (void)EncodeTool::DecodeMsg(bytes);
      // Reached when nothing was thrown; without it a wrongly accepted input would pass in
      // silence.
      ADD_FAILURE() << n << " bytes decoded";
    } catch (const DecodeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("ends after " + std::to_string(n) + " bytes"));
    }
  }
}

TEST(DecodeMsgTest, AMalformedTailFailsWithTheDecodersError) {
  // The codes are complete, so the error must come from decoding the ninth byte as a stream.
  const Bytes bytes = Cat({kCodes11, {0x42}});
  EXPECT_THROW((void)EncodeTool::DecodeMsg(bytes), DecodeError);
}

// Hostile or broken streams: each gives a DecodeError whose message names the problem.
struct BadStream {
  const char* name;
  Bytes bytes;
  // A part of the expected error text, not the whole of it.
  const char* message;
};

// 27 bytes, patched below by offset: the header fills 0 to 16, the record type is at 17, its id at
// 18, the length at 22, the text at 23 to 25 and the end byte at 26. It is built from the
// constants above, so it has to be defined after them.
const Bytes kAbc = Cat({kHeader, kStringRecord, {0x03, 0x61, 0x62, 0x63}, kEnd});

// Takes the bytes by value, so the shared stream stays intact for the other cases. An offset past
// the end throws instead of writing there.
Bytes With(Bytes b, std::size_t at, std::uint8_t value) {
  b.at(at) = value;
  return b;
}

class DecodeObjRefusalTest : public ::testing::TestWithParam<BadStream> {};

TEST_P(DecodeObjRefusalTest, FailsWithAClearError) {
  const BadStream& c = GetParam();
  try {
    const Value v = EncodeTool::DecodeObj(c.bytes);
    // Shows what a stream that should be refused was taken for.
    ADD_FAILURE() << "decoded as " << v.Describe();
  } catch (const DecodeError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.message));
  }
}

// The length cases probe both limits: FF FF FF FF 07 is 2147483647, a legal length that the data
// cannot hold, while ending in 0F exceeds the maximum itself. A claimed 5 with 4 bytes left must
// fail too. The streams for the unsupported class and the two members stop right after the member
// count, so the refusal has to come before any member is read.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeObjRefusalTest,
    ::testing::Values(
        BadStream{"Empty", {}, "empty"},
        BadStream{"NotAHeader", With(kAbc, 0, 0x06), "does not start with a header"},
        BadStream{"TruncatedHeader", Bytes(kHeader.begin(), kHeader.begin() + 10),
                  "ends inside the header"},
        BadStream{"WrongMajorVersion", With(kAbc, 9, 0x02), "version 2.0"},
        BadStream{"WrongMinorVersion", With(kAbc, 13, 0x01), "version 1.1"},
        BadStream{"ZeroRootId", With(kAbc, 1, 0x00), "root id 0"},
        BadStream{"RootIdMismatch", With(kAbc, 18, 0x02), "id 2 but the root id is 1"},
        BadStream{"UnknownRecordType", With(kAbc, 17, 0x63), "unknown record type 99"},
        BadStream{"UnsupportedRecord", With(kAbc, 17, 0x0C), "BinaryLibrary"},
        BadStream{"NoRoot", Cat({kHeader, kEnd}), "no root object"},
        BadStream{"LengthPastTheEnd", With(kAbc, 22, 0x05), "reaches past the end"},
        BadStream{"HugeLengthClaim",
                  Cat({kHeader, kStringRecord, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}, kEnd}),
                  "2147483647 bytes) reaches past the end"},
        BadStream{"LengthPrefixOverFiveBytes",
                  Cat({kHeader, kStringRecord, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, kEnd}),
                  "longer than 5 bytes"},
        BadStream{"LengthPrefixOverflows",
                  Cat({kHeader, kStringRecord, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, kEnd}),
                  "larger than 2147483647"},
        BadStream{"CutInsideThePrefix", Cat({kHeader, kStringRecord, {0x80}}),
                  "ends inside the length prefix"},
        BadStream{"NoEndRecord", Bytes(kAbc.begin(), kAbc.end() - 1), "ends inside the end record"},
        BadStream{"WrongEndRecord", With(kAbc, 26, 0x0A), "found ObjectNull"},
        BadStream{"BytesAfterTheEnd", Cat({kAbc, {0x00}}), "1 bytes follow the end record"},
        BadStream{"UnsupportedClass",
                  Cat({kHeader,
                       {0x04, 0x01, 0x00, 0x00, 0x00, 0x0B},
                       FromText("System.Guid"),
                       {0x01, 0x00, 0x00, 0x00}}),
                  "unsupported class \"System.Guid\""},
        BadStream{"BooleanNotZeroOrOne",
                  Cat({kHeader,
                       {0x04, 0x01, 0x00, 0x00, 0x00, 0x0E},
                       FromText("System.Boolean"),
                       {0x01, 0x00, 0x00, 0x00, 0x07},
                       FromText("m_value"),
                       {0x00, 0x01, 0x02},
                       kEnd}),
                  "not 0 or 1"},
        BadStream{"PrimitiveTypeMismatch",
                  Cat({kHeader,
                       {0x04, 0x01, 0x00, 0x00, 0x00, 0x0C},
                       FromText("System.Int32"),
                       {0x01, 0x00, 0x00, 0x00, 0x07},
                       FromText("m_value"),
                       {0x00, 0x09},
                       {0, 0, 0, 0},
                       kEnd}),
                  "wrong primitive type"},
        BadStream{"TwoMembers",
                  Cat({kHeader,
                       {0x04, 0x01, 0x00, 0x00, 0x00, 0x0C},
                       FromText("System.Int32"),
                       {0x02, 0x00, 0x00, 0x00}}),
                  "has 2 members"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeObjTest, IllFormedUtf8OnTheWireIsRepaired) {
  // The prefix counts the three bytes on the wire, of which FF is never valid in UTF-8. The
  // repaired text is five bytes long, so the length check must use the raw bytes.
  const Bytes stream = Cat({kHeader, kStringRecord, {0x03, 0x61, 0xFF, 0x62}, kEnd});
  EXPECT_EQ(EncodeTool::DecodeObj(stream), Value::Text("a\xEF\xBF\xBD"
                                                       "b"));
}

TEST(DecodeObjTest, ReadsAHeaderWithAnyHeaderId) {
  // Byte 5 is the lowest byte of the header id; unlike the root id and the versions, it is not
  // checked.
  EXPECT_EQ(EncodeTool::DecodeObj(With(kAbc, 5, 0x00)), Value::Text("abc"));
}

}  // namespace
}  // namespace creel
