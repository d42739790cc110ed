/*
 * Checks the conversions between an INI document's text and C++ values: whole numbers, doubles,
 * date-times, byte arrays, and the splitting of text into lines, section names and key-value
 * pairs. Most cases sit in tables that pair a text with the result it must give, where nullopt
 * means that the text is refused. Undecodable hexadecimal text is the exception and throws
 * NotHexadecimal. Numbers and dates are also formatted and parsed back. The date-time tests share
 * one piece of process state, the time zone, which their fixture sets before each of them, because
 * texts with a UTC offset are converted to local time.
 */
#include "storage/ini/ini_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "storage/ini/ini_text.h"

namespace creel::ini_detail {
namespace {

// One text and the number it must parse to. The value is 64 bits wide so that the 32-bit and
// 64-bit tests can share the type, and an empty one means that the parser must refuse the text.
struct IntCase {
  const char* text;
  std::optional<std::int64_t> value;
};

TEST(IniNumbers, Int32EveryStyle) {
  // A fraction or exponent is judged by the number it yields: 150e-1 is 15 and passes, 15e-1 is
  // 1.5 and is refused. Commas are skipped once a digit has been seen, so "1,,0,0" is 100 but ",5"
  // fails. Only one sign is allowed, be it leading, trailing or a pair of parentheses. The
  // currency sign's literals are split before a 5 because a hexadecimal escape would otherwise
  // take that digit in as well.
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"1,000", 1000},
      {"1,,0,0", 100},
      {"(5)", -5},
      {"( 5 )", std::nullopt},  // no white space after the opening parenthesis
      {"(5 )", -5},
      {"5-", -5},
      {"5 -", -5},
      {"-5-", std::nullopt},
      {"+5", 5},
      {" +7 ", 7},
      {"\t\r\n9\v\f", 9},
      {"- 5", std::nullopt},
      {"2.0", 2},
      {"2.", 2},
      {"1.5", std::nullopt},
      {".0", 0},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"15e-1", std::nullopt},
      {"150e-1", 15},
      {"1.5e1", 15},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"0e999999999999", 0},
      {"1e999999999999", std::nullopt},
      {"\xC2\xA4"
       "5",
       5},
      {"5\xC2\xA4", 5},
      {"-\xC2\xA4 5", -5},
      {"\xC2\xA4 -5", -5},
      {"\xC2\xA4"
       "5\xC2\xA4",
       std::nullopt},
      {"(\xC2\xA4"
       "5)",
       -5},
      {",5", std::nullopt},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"3000000000", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0000000000000000000000042", 42},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"()", std::nullopt},
      {"(5", std::nullopt},
      {"5)", std::nullopt},
      {"(-5)", std::nullopt},
      {"0x10", std::nullopt},
      {"1 000", std::nullopt},
      {"12abc", std::nullopt},
      {"５", std::nullopt},  // full-width digits are not digits
      {"Infinity", std::nullopt},
      {"5\0", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseInt32(c.text);
    if (c.value) {
      // ASSERT leaves the test at once, so the next line never reads an empty optional.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.value);
    } else {
      // The streamed message is evaluated only when the check fails, which is just when there is a
      // number to read.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
  // An explicit length carries the NULs into the parser, where a plain literal would end at the
  // first one. NULs after the number are ignored, but other text behind them makes it invalid.
  EXPECT_EQ(ParseInt32(std::string_view("7\0\0", 3)), 7);
  EXPECT_EQ(ParseInt32(std::string_view("7\0x", 3)), std::nullopt);
}

TEST(IniNumbers, Int64Range) {
  // The magnitude 9223372036854775808 is one above the largest positive value and fits only when
  // negative. The parser must therefore know the sign, also one given by parentheses, before it
  // judges the range.
  const IntCase cases[] = {
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"(9223372036854775808)", std::numeric_limits<std::int64_t>::min()},
      {"3000000000", 3000000000},
      {"9,223,372,036,854,775,807", std::numeric_limits<std::int64_t>::max()},
      {"1e18", 1000000000000000000},
      {"1e19", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt64(c.text), c.value);
  }
}

TEST(IniNumbers, BooleanUsesThePlainIntegerStyle) {
  // This style takes surrounding white space and a leading sign, nothing more. "1,0", "1.0", "(1)"
  // and "1-", which the fuller 32-bit style reads as 10, 1, -1 and -1, are refused here, and so
  // are the words True and False.
  const IntCase cases[] = {
      {"1", 1},
      {"2", 2},
      {" -1 ", -1},
      {"+0", 0},
      {"0", 0},
      {"1,0", std::nullopt},
      {"1.0", std::nullopt},
      {"(1)", std::nullopt},
      {"1-", std::nullopt},
      {"", std::nullopt},
      {"True", std::nullopt},
      {"False", std::nullopt},
      {"- 1", std::nullopt},
      {"99999999999", std::nullopt},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseInt32Plain(c.text);
    // The result is widened to the table's type and an empty one stays empty, so a refusal
    // compares equal to nullopt.
    EXPECT_EQ(got ? std::optional<std::int64_t>(*got) : std::nullopt, c.value);
  }
}

TEST(IniNumbers, DoubleParsing) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike the whole numbers, a double out of range is not refused: 1e400 becomes infinity and
  // 1e-400 becomes zero. The word Infinity is read in either case, while the short form Inf is
  // not.
  const Case cases[] = {
      {"1.5", 1.5},
      {" -0.25 ", -0.25},
      {"1,234.5", 1234.5},
      {"(1.5)", -1.5},
      {"1.5-", -1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e-5", 1e-5},
      {"1.23456789012346E+17", 1.23456789012346e17},
      {"0.1", 0.1},
      {"\xC2\xA4"
       "2.50",
       2.5},
      {"Infinity", inf},
      {"-Infinity", -inf},
      {"+Infinity", inf},
      {" infinity ", inf},
      {"1e400", inf},
      {"-1e99999999999", -inf},
      {"1e-400", 0.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"1.5.5", std::nullopt},
      {"Inf", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", 15.0},  // "," is the group separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDouble(c.text), c.value);
  }
  // These stand outside the table because equality cannot check them: NaN differs even from
  // itself, and -0 equals 0, so only its sign bit tells them apart.
  EXPECT_TRUE(std::isnan(*ParseDouble("NaN")));
  EXPECT_TRUE(std::isnan(*ParseDouble(" nan ")));
  EXPECT_TRUE(std::signbit(*ParseDouble("-0")));
  // Many digits are rounded correctly.
  EXPECT_EQ(ParseDouble("0.1000000000000000055511151231257827021181583404541015625"), 0.1);
  // The digits alone amount to about 1.1e499, far beyond a double, and only the exponent brings
  // them back to 1.11. A parser that converted the digits first and scaled afterwards would give
  // infinity.
  EXPECT_EQ(ParseDouble(std::string(500, '1') + "e-499"), 1.1111111111111112);
}

TEST(IniNumbers, DoubleFormatting) {
  struct Case {
    double value;
    const char* text;
  };
  // At most 15 significant digits are written, without trailing zeros, so 0.30000000000000004
  // becomes 0.3. The exponent form starts at 1E+15 and at 1E-05, with at least two exponent
  // digits, while 1e14 and 0.0001 are still written out.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e20, "1E+20"},
      {1e-5, "1E-05"},
      {0.0001, "0.0001"},
      {123456789012345678.0, "1.23456789012346E+17"},
      {1e15, "1E+15"},
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e100, "1E+100"},
      {1.7976931348623157e308, "1.79769313486232E+308"},
      {5e-324, "4.94065645841247E-324"},
      {0.30000000000000004, "0.3"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDouble(c.value), c.text);
  }
}

TEST(IniNumbers, FormattedDoublesParseBackToTheirRoundedValue) {
  for (const double v :
       {0.1, 1.0 / 3.0, 1e20, 1e-5, 123456789012345678.0, -7.25e-300, 6.02214076e23}) {
    // Fifteen digits do not hold every double, so 1/3 comes back as 0.333333333333333. The test
    // therefore asks for the same text again and for a small relative error: rounding at the
    // fifteenth digit shifts a value by at most 5 parts in 1e15, within the 1e-14 allowed.
    const auto back = ParseDouble(FormatDouble(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(FormatDouble(*back), FormatDouble(v));
    EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14);
  }
}

// ---- date-time ----

class IniDateTimeTest : public ::testing::Test {
 protected:
  // POSIX counts the offset in TZ westwards, which is why a zone east of UTC has a minus sign.
  // Without a fixed zone, the expected results for texts ending in Z or an offset would depend on
  // the machine.
  void SetUp() override {
    // A fixed zone eight hours east of UTC, without summer time.
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
};

// Builds a local time with no zone attached, at midnight unless a time is given. It does not check
// the date, so callers must pass a day that exists.
std::chrono::local_seconds At(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST_F(IniDateTimeTest, Formatting) {
  EXPECT_EQ(FormatDateTime(At(2026, 12, 23, 9, 5, 7)), "12/23/2026 09:05:07");
  EXPECT_EQ(FormatDateTime(At(1, 1, 1)), "01/01/0001 00:00:00");
  EXPECT_EQ(FormatDateTime(At(9999, 12, 31, 23, 59, 59)), "12/31/9999 23:59:59");
  // This is one second past the last moment that can be written, and the next line is the day
  // before the first. Years outside 1 to 9999 give no text.
  EXPECT_EQ(FormatDateTime(At(10000, 1, 1)), std::nullopt);
  EXPECT_EQ(FormatDateTime(At(0, 12, 31)), std::nullopt);
}

TEST_F(IniDateTimeTest, Parsing) {
  struct Case {
    const char* text;
    std::optional<std::chrono::local_seconds> value;
  };
  // A text with an offset is moved to the fixture's zone: 23:00 at -0130 is 00:30 UTC on the 24th,
  // hence 08:30 local time. Fractions of a second are cut off, not rounded, and a time without a
  // date falls on 1 January of year 1. Hours may have one digit but minutes need two, and a Z is
  // refused after a date that has no time.
  const Case cases[] = {
      {"12/23/2026 09:05:07", At(2026, 12, 23, 9, 5, 7)},
      {"  12 / 23 / 2026   09 : 05 : 07  ", At(2026, 12, 23, 9, 5, 7)},
      {"1/2/2026", At(2026, 1, 2)},
      {"1/2/2026 7:30", At(2026, 1, 2, 7, 30)},
      {"2026-12-23", At(2026, 12, 23)},
      {"2026-12-23T09:05:07", At(2026, 12, 23, 9, 5, 7)},
      {"2026-12-23 09:05", At(2026, 12, 23, 9, 5)},
      {"2026-12-23T09:05:07.9876543", At(2026, 12, 23, 9, 5, 7)},
      {"2026/12/23", At(2026, 12, 23)},
      {"2026-12-23T01:00:00Z", At(2026, 12, 23, 9)},
      {"2026-12-23T01:00:00+01:00", At(2026, 12, 23, 8)},
      {"2026-12-23T23:00:00-0130", At(2026, 12, 24, 8, 30)},
      {"09:05:07", At(1, 1, 1, 9, 5, 7)},
      {" 9:05 ", At(1, 1, 1, 9, 5)},
      {"2024-02-29", At(2024, 2, 29)},
      {"2023-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-01", std::nullopt},
      {"13/01/2026", std::nullopt},
      {"12/32/2026", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"24:00:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:5", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
      {"tomorrow", std::nullopt},
      {"12/23/26", std::nullopt},
      {"2026-12-23 junk", std::nullopt},
      {"2026-12-23T", std::nullopt},
      {"12-23-2026", std::nullopt},
      {"2026-12-23Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDateTime(c.text), c.value);
  }
}

TEST_F(IniDateTimeTest, WrittenFormParsesBack) {
  for (const auto t : {At(1, 1, 1), At(2000, 2, 29, 23, 59, 59), At(9999, 12, 31, 0, 0, 1)}) {
    // The written form has neither fraction nor zone, so whole seconds survive unchanged. The
    // result can be dereferenced because all three moments lie within years 1 to 9999.
    EXPECT_EQ(ParseDateTime(*FormatDateTime(t)), t);
  }
}

// Leap days and the century rule, months of 30 days, the first and last years, and a time zone
// that moves the moment across a day, a month or a year.
TEST_F(IniDateTimeTest, CalendarEdges) {
  struct Case {
    const char* text;
    std::optional<std::chrono::local_seconds> value;
  };
  // The year limits apply to the local moment, after the offset. 16:00Z on the last day is already
  // year 10000 here and is refused. Midnight of 1 January 0001 at +08:00 lies in year 0 in UTC but
  // comes back to year 1 here and passes, while +09:00 ends an hour short of it.
  const Case cases[] = {
      {"2000-02-29", At(2000, 2, 29)},
      {"1900-02-29", std::nullopt},
      {"2100-02-29", std::nullopt},
      {"2/29/2400", At(2400, 2, 29)},
      {"2026-04-30", At(2026, 4, 30)},
      {"2026-04-31", std::nullopt},
      {"11/31/2026", std::nullopt},
      {"2026-01-31", At(2026, 1, 31)},
      {"0001-01-01", At(1, 1, 1)},
      {"9999-12-31 23:59:59", At(9999, 12, 31, 23, 59, 59)},
      {"2026-02-28T20:00:00Z", At(2026, 3, 1, 4)},
      {"2024-02-28T20:00:00Z", At(2024, 2, 29, 4)},
      {"2026-12-31T20:00:00Z", At(2027, 1, 1, 4)},
      {"2027-01-01T07:00:00+08:00", At(2027, 1, 1, 7)},
      {"2027-01-01T03:00:00+12:00", At(2026, 12, 31, 23)},
      {"9999-12-31T15:59:59Z", At(9999, 12, 31, 23, 59, 59)},
      {"9999-12-31T16:00:00Z", std::nullopt},
      {"0001-01-01T00:00:00+08:00", At(1, 1, 1)},
      {"0001-01-01T00:00:00+09:00", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDateTime(c.text), c.value);
  }
}

// ---- byte arrays ----

TEST(IniHex, EncodingAndDecoding) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(EncodeByteArray(Bytes{0, 10, 255}), "000aff");
  EXPECT_EQ(EncodeByteArray(Bytes{}), "");
  // An absent array stays absent and an empty one becomes an empty text. Decoding keeps the same
  // distinction.
  EXPECT_EQ(EncodeByteArray(std::nullopt), std::nullopt);
  EXPECT_EQ(DecodeByteArray("000aff"), (Bytes{0, 10, 255}));
  EXPECT_EQ(DecodeByteArray("000AFF"), (Bytes{0, 10, 255}));
  // Digits are taken in pairs, so the lone f at the end yields no byte.
  EXPECT_EQ(DecodeByteArray("000af"), (Bytes{0, 10}));
  EXPECT_EQ(DecodeByteArray("0"), Bytes{});
  EXPECT_EQ(DecodeByteArray(""), Bytes{});
  EXPECT_EQ(DecodeByteArray(std::nullopt), std::nullopt);
  // Length counts characters, not bytes: the last character takes three bytes in UTF-8 but is a
  // single odd one. Pairing bytes would try to decode part of it and throw.
  EXPECT_EQ(DecodeByteArray("ab好"), (Bytes{0xab}));  // the odd last character is dropped
  EXPECT_THROW((void)DecodeByteArray("0g"), NotHexadecimal);
  EXPECT_THROW((void)DecodeByteArray("0 "), NotHexadecimal);
  EXPECT_THROW((void)DecodeByteArray("-1"), NotHexadecimal);
  // Only an odd last character is spared. Here the foreign one belongs to the first pair, so
  // decoding fails.
  EXPECT_THROW((void)DecodeByteArray("好ab"), NotHexadecimal);
}

// ---- lines and trimming ----

TEST(IniLines, SplitAtEveryKindOfLineBreak) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  // A break ends a line instead of separating two, so "a\n" is one line and an empty text has
  // none. CR, LF and CRLF each count as one break: "a\n\r\n\rb" holds three, which leaves two
  // empty lines between a and b.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\r\n\rb", {"a", "", "", "b"}},
      {"a\r", {"a"}},
      {"\r\r", {"", ""}},
  };
  for (const auto& c : cases) {
    LineReader reader(c.text);
    std::vector<std::string_view> got;
    std::string_view line;
    while (reader.Next(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(IniLines, TrimAndLineKinds) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  // These white-space characters take two or three bytes in UTF-8, so trimming has to recognise
  // whole sequences at both ends, not single bytes.
  EXPECT_EQ(Trim("\u3000\u00A0\u2028x\u205F\u0085"), "x");
  EXPECT_EQ(Trim("\xC2"), "\xC2");  // a broken sequence is not white space
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(ParseSectionName("[a]"), "a");
  // Blanks inside the brackets belong to the name, so this section differs from [a]. Empty
  // brackets name no section.
  EXPECT_EQ(ParseSectionName("[ a ]"), " a ");
  EXPECT_EQ(ParseSectionName("[]"), std::nullopt);
  EXPECT_EQ(ParseSectionName("[a=b]"), "a=b");
  std::string_view key;
  std::string_view value;
  // The first equals sign splits the line and later ones stay in the value. Both sides lose their
  // surrounding white space.
  EXPECT_TRUE(ParseKeyValuePair("a = b = c", key, value));
  EXPECT_EQ(key, "a");
  EXPECT_EQ(value, "b = c");
  EXPECT_FALSE(ParseKeyValuePair("=b", key, value));
  EXPECT_FALSE(ParseKeyValuePair("no equals", key, value));
  // The same text was refused as a pair above for its empty key. It counts as a comment, as does
  // an empty line.
  EXPECT_TRUE(isComment("=b"));
  EXPECT_TRUE(isComment(""));
  EXPECT_FALSE(isComment("[x]"));
}

}  // namespace
}  // namespace creel::ini_detail
