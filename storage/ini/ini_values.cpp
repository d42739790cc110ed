/*
 * Converts INI text to numbers, date-times and byte arrays and back. Most numbers pass through
 * ParseNumber, which reduces text to a sign, digits and a decimal scale, so that the integer and
 * floating-point conversions need just their own range rules; ParseInt32Plain has a narrower
 * grammar of its own. Date-times are scanned into calendar fields, checked, and turned into
 * seconds by way of a day count. Text that does not parse gives an empty optional, while a bad
 * pair in a byte array throws. Nothing is kept between calls, but a date-time with a zone depends
 * on the machine's time zone.
 */
#include "storage/ini/ini_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace creel::ini_detail {

namespace {

// The parts of a parsed number: value = 0.digits x 10^scale, digits without leading or
// trailing zeros (empty for zero).
struct NumberParts {
  bool negative = false;
  std::string digits;
  // Counts the digits before the decimal point, or goes below zero for zeros right after it:
  // "1200" is "12" with scale 4, and "0.05" is "5" with scale -1.
  std::int64_t scale = 0;
};

constexpr std::string_view kCurrency = "\xC2\xA4";  // U+00A4
// Bits of the state in ParseNumber. An opening parenthesis sets kSign as well, which rules out a
// further sign.
constexpr int kSign = 1;
constexpr int kParens = 2;
constexpr int kCurrencySeen = 4;

bool IsNumWhite(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The invariant culture's number grammar with every style allowed.
bool ParseNumber(std::string_view s, NumberParts& n) {
  std::size_t p = 0;
  const std::size_t end = s.size();
  auto at = [&](std::string_view t) { return s.substr(p, t.size()) == t; };
  int state = 0;
  bool currencyFree = true;

  // Leading part: white space, one sign or an opening parenthesis, one currency symbol. White
  // space may not follow a sign unless a currency symbol came too.
  while (p < end) {
    const char c = s[p];
    // White space is skipped freely until a sign was seen. After that "- 5" stops here and fails
    // for want of a digit, while a currency symbol after the sign allows the space again.
    if (!IsNumWhite(c) || ((state & kSign) && !(state & kCurrencySeen))) {
      if (!(state & kSign) && (c == '+' || c == '-')) {
        state |= kSign;
        n.negative = c == '-';
      } else if (c == '(' && !(state & kSign)) {
        state |= kSign | kParens;
        // Parentheses mean a negative number: "(5)" is -5.
        n.negative = true;
      } else if (currencyFree && at(kCurrency)) {
        state |= kCurrencySeen;
        currencyFree = false;
        // The symbol is two bytes long, so the position moves here and the ++p below is skipped.
        p += kCurrency.size();
        continue;
      } else {
        break;
      }
    }
    ++p;
  }

  // Digits, group separators after the first digit and before the point, one decimal point.
  bool digitsSeen = false;
  bool nonZero = false;
  bool decimal = false;
  while (p < end) {
    const char c = s[p];
    if (IsDigit(c)) {
      digitsSeen = true;
      // Leading zeros are not stored. After the decimal point each one lowers the scale instead,
      // so the value stays right.
      if (c != '0' || nonZero) {
        n.digits.push_back(c);
        if (!decimal) ++n.scale;
        nonZero = true;
      } else if (decimal) {
        --n.scale;
      }
    } else if (c == '.' && !decimal) {
      decimal = true;
    } else if (c == ',' && digitsSeen && !decimal) {
    } else {
      break;
    }
    ++p;
  }
  if (!digitsSeen) return false;

  if (p < end && (s[p] == 'e' || s[p] == 'E')) {
    // Remembers the "e" so that it can be given back when no digit follows. The leftover letter
    // then fails the final check, so "5e" is not a number.
    const std::size_t mark = p++;
    bool negExp = false;
    if (p < end && (s[p] == '+' || s[p] == '-')) negExp = s[p++] == '-';
    if (p < end && IsDigit(s[p])) {
      std::int64_t exp = 0;
      for (; p < end && IsDigit(s[p]); ++p) {
        // Stops adding digits once the value reaches a thousand million but still consumes them.
        // This keeps exp from overflowing, and such an exponent is far out of range anyway.
        if (exp < 1'000'000'000) exp = exp * 10 + (s[p] - '0');
      }
      n.scale += negExp ? -exp : exp;
    } else {
      p = mark;
    }
  }

  // Trailing part: white space, one sign unless there was one, the closing parenthesis, the
  // currency symbol unless it came before.
  while (p < end) {
    const char c = s[p];
    if (!IsNumWhite(c)) {
      // A sign may also follow the digits: "5-" is -5.
      if (!(state & kSign) && (c == '+' || c == '-')) {
        state |= kSign;
        n.negative = c == '-';
      } else if (c == ')' && (state & kParens)) {
        // Clearing the bit lets one closing parenthesis through; a second one ends the loop and is
        // refused as left-over text.
        state &= ~kParens;
      } else if (currencyFree && at(kCurrency)) {
        currencyFree = false;
        p += kCurrency.size();
        continue;
      } else {
        break;
      }
    }
    ++p;
  }
  // The opening parenthesis was never closed.
  if (state & kParens) return false;
  // Only NUL characters may remain.
  for (; p < end; ++p) {
    if (s[p] != '\0') return false;
  }
  while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
  // Zero gets one form whatever its zeros or exponent were. The negative flag stays, so
  // ParseDouble can give -0.0 for "-0".
  if (n.digits.empty()) n.scale = 0;
  return true;
}

// Builds the integer from the first n.scale digits, padded with zeros. "1.50e2" arrives as "15"
// with scale 3 and gives 150, while "1.5" has scale 1 for two digits and is refused as a fraction.
template <class T>
std::optional<T> ToInteger(const NumberParts& n) {
  if (n.digits.empty()) return T{0};
  const auto count = static_cast<std::int64_t>(n.digits.size());
  if (n.scale < count) return std::nullopt;  // a fraction that is not all zeros
  // digits10 + 1 is the digit count of the largest value, 10 for 32 bits and 19 for 64. This also
  // bounds the loop below when the exponent is huge.
  if (n.scale > std::numeric_limits<T>::digits10 + 1) return std::nullopt;
  std::uint64_t v = 0;
  for (std::int64_t i = 0; i < n.scale; ++i) {
    const unsigned d = i < count ? static_cast<unsigned>(n.digits[static_cast<std::size_t>(i)] - '0') : 0;
    // Tests before multiplying, as unsigned arithmetic would wrap silently.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (n.negative) {
    // The negative range reaches one further than the positive one. That value cannot be made by
    // negating a positive T, so min() is returned for it directly.
    if (v > max + 1) return std::nullopt;
    return v == max + 1 ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<std::int64_t>(v));
  }
  if (v > max) return std::nullopt;
  return static_cast<T>(v);
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    // Folds just the ASCII letters, so the result does not depend on the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimNumWhite(std::string_view s) noexcept {
  while (!s.empty() && (IsNumWhite(s.front()) || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (IsNumWhite(s.back()) || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// ---- date-time ----

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // Counts years from March, which puts the leap day at the end. January and February therefore
  // belong to the year before.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years too, so yoe stays
  // within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. (153 * k + 2) / 5 gives the days before month k of that year: 0 for March,
  // 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and the constant moves day 0 to 1970-01-01: for that date era is 4
  // and doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int y, unsigned m) noexcept {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be within 1..12, since it indexes the table.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A read position over a text that stays with the caller. A failed read does not restore the
// position, so ParseDateTime starts again by assigning a new scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : m_S(s) {}
  void SkipWhite() {
    while (m_P < m_S.size() && (IsNumWhite(m_S[m_P]) || m_S[m_P] == '\0')) ++m_P;
  }
  [[nodiscard]] bool AtEnd() const { return m_P >= m_S.size(); }
  // Gives NUL at the end, but a NUL can also stand in the text; AtEnd tells the two apart.
  [[nodiscard]] char Peek() const { return m_P < m_S.size() ? m_S[m_P] : '\0'; }
  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++m_P;
    return true;
  }
  // Up to maxDigits digits; gives the count read (0: none) and the value.
  int Number(int maxDigits, int& value) {
    int count = 0;
    value = 0;
    // Stops after maxDigits and leaves further digits unread, so the caller's next test meets
    // them. The callers here ask for at most 4, which keeps value small.
    while (count < maxDigits && m_P < m_S.size() && IsDigit(m_S[m_P])) {
      value = value * 10 + (m_S[m_P++] - '0');
      ++count;
    }
    return count;
  }
  [[nodiscard]] std::size_t Pos() const { return m_P; }

 private:
  std::string_view m_S;
  std::size_t m_P = 0;
};

// The defaults are 0001-01-01 00:00:00, the date a text with a time alone ends up with.
struct Civil {
  int year = 1;
  unsigned month = 1;
  unsigned day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "H:mm[:ss[.fff]]" with white space around the separators.
bool ParseTime(Scanner& sc, Civil& c) {
  int h = 0;
  int m = 0;
  int s = 0;
  if (sc.Number(2, h) == 0) return false;
  sc.SkipWhite();
  if (!sc.Take(':')) return false;
  sc.SkipWhite();
  // Minutes, and seconds below, need exactly two digits, while the hour may have one: "9:05"
  // passes and "9:5" does not.
  if (sc.Number(2, m) != 2) return false;
  sc.SkipWhite();
  if (sc.Take(':')) {
    sc.SkipWhite();
    if (sc.Number(2, s) != 2) return false;
    if (sc.Take('.')) {
      int digit = 0;
      if (sc.Number(1, digit) == 0) return false;
      // Reads the remaining digits of the fraction and drops them, as the result has whole
      // seconds.
      while (sc.Number(1, digit) == 1) {
      }
    }
  }
  // c is written after all checks, so a refused time leaves it as it was.
  if (h > 23 || m > 59 || s > 59) return false;
  c.hour = h;
  c.minute = m;
  c.second = s;
  return true;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  NumberParts n;
  if (!ParseNumber(text, n)) return std::nullopt;
  // Accepts whatever ParseNumber does as long as the value is whole and in range, so "1e3" gives
  // 1000.
  return ToInteger<std::int32_t>(n);
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  NumberParts n;
  if (!ParseNumber(text, n)) return std::nullopt;
  return ToInteger<std::int64_t>(n);
}

std::optional<double> ParseDouble(std::string_view text) {
  NumberParts n;
  if (ParseNumber(text, n)) {
    double v = 0.0;
    if (n.digits.empty()) {
      v = 0.0;
    } else if (n.scale > 400) {
      v = std::numeric_limits<double>::infinity();
    } else if (n.scale < -400) {
      v = 0.0;
    } else {
      // Rebuilds plain text such as "0.15e3" for from_chars, which rounds correctly and ignores
      // the locale.
      std::string repr = "0.";
      repr += n.digits;
      repr += 'e';
      repr += std::to_string(n.scale);
      const auto result = std::from_chars(repr.data(), repr.data() + repr.size(), v);
      // from_chars leaves v unchanged when the value is out of range, so the sign of the scale
      // decides between infinity and zero.
      if (result.ec == std::errc::result_out_of_range) {
        v = n.scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      } else if (result.ec != std::errc()) {
        return std::nullopt;
      }
    }
    return n.negative ? -v : v;
  }
  // The words are tried after the number grammar has failed. White space and NULs around them are
  // allowed, and letter case does not matter.
  std::string_view t = TrimNumWhite(text);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (EqualsNoCase(t, "Infinity")) return kInf;
  if (EqualsNoCase(t, "-Infinity")) return -kInf;
  if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  // A plus sign may stand before either word. With a minus just NaN is left to test, as
  // "-Infinity" was matched above.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (EqualsNoCase(t, "Infinity")) return kInf;
    if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  } else if (!t.empty() && t.front() == '-') {
    t.remove_prefix(1);
    if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

// Takes white space, one sign, digits, and then white space and NULs. Separators, decimal points,
// exponents and parentheses are refused, unlike in ParseInt32.
std::optional<std::int32_t> ParseInt32Plain(std::string_view text) {
  std::size_t p = 0;
  const std::size_t end = text.size();
  while (p < end && IsNumWhite(text[p])) ++p;
  bool negative = false;
  if (p < end && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t first = p;
  std::int64_t v = 0;
  for (; p < end && IsDigit(text[p]); ++p) {
    v = v * 10 + (text[p] - '0');
    // Holding v at 2^32 keeps a long run of digits from overflowing, and the value remains out of
    // range with either sign.
    if (v > std::int64_t{1} << 32) v = std::int64_t{1} << 32;  // out of range either way
  }
  if (p == first) return std::nullopt;
  while (p < end && IsNumWhite(text[p])) ++p;
  for (; p < end; ++p) {
    if (text[p] != '\0') return std::nullopt;
  }
  // Negated before the range test, so that -2147483648 is accepted.
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

// Rounds to 15 significant digits, so nearby doubles can share a text: 0.30000000000000004 becomes
// "0.3". Reading the text back need not give the same bits.
std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  // The sign was added above, so negative zero becomes "-0".
  if (value == 0.0) return out + "0";
  // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]x
  char buf[40];
  const int len = std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const std::string_view text(buf, static_cast<std::size_t>(len));
  const std::size_t ePos = text.find('e');
  std::string digits;
  digits.push_back(text[0]);
  // Skips the one character of the decimal point at index 1 and takes the 14 digits up to the "e".
  digits.append(text.substr(2, ePos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars does not accept a plus sign, so that is stepped over, while a minus is left for it
  // to read.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  const int digPos = exponent + 1;  // position of the decimal point
  // Chooses between plain and scientific notation. 1e14 has digPos 15 and is written out in full,
  // while 1e15 has 16 and becomes "1E+15"; 0.0001 has -3 and stays plain, while 0.00001 becomes
  // "1E-05".
  if (digPos > 15 || digPos < -3) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('E');
    out.push_back(exponent < 0 ? '-' : '+');
    const int absExp = exponent < 0 ? -exponent : exponent;
    if (absExp < 10) out.push_back('0');
    out += std::to_string(absExp);
    return out;
  }
  if (digPos > 0) {
    const auto intDigits = static_cast<std::size_t>(digPos);
    // All digits stand before the point, so zeros fill the gap: 1200 has the digits "12" and
    // digPos 4 and gets two zeros.
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.push_back('.');
      out.append(digits, intDigits);
    }
  } else {
    out += "0.";
    // digPos is zero or negative here and counts the zeros after the point: 0.05 has -1 and gets
    // one.
    out.append(static_cast<std::size_t>(-digPos), '0');
    out += digits;
  }
  return out;
}

std::optional<std::string> FormatDateTime(std::chrono::local_seconds value) {
  using namespace std::chrono;
  // floor rounds towards the past, so a moment before 1970 keeps its own day and secs is never
  // negative.
  const local_days day = floor<days>(value);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  // The text has four places for the year, and ParseDateTime likewise reads years from 1 to 9999.
  if (y < 1 || y > 9999) return std::nullopt;
  const auto secs = (value - day).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02d:%02d:%02d", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), y, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return std::string(buf);
}

std::optional<std::chrono::local_seconds> ParseDateTime(std::string_view text) {
  Scanner sc(text);
  Civil c;
  bool hasTime = false;
  sc.SkipWhite();
  int first = 0;
  // Reads up to four digits because the first number may be an hour, a month or a year; the
  // separator and the digit count settle which.
  const int firstDigits = sc.Number(4, first);
  if (firstDigits == 0) return std::nullopt;
  sc.SkipWhite();
  const char sep = sc.Peek();
  if (sep == ':') {
    // A time alone.
    sc = Scanner(text);
    // Starts over so that ParseTime can read the first number again as the hour.
    sc.SkipWhite();
    if (!ParseTime(sc, c)) return std::nullopt;
    hasTime = true;
  } else if (sep == '-' || sep == '/') {
    int a = 0;
    int b = 0;
    sc.Take(sep);
    sc.SkipWhite();
    if (firstDigits == 4) {  // yyyy-MM-dd or yyyy/MM/dd
      if (sc.Number(2, a) == 0) return std::nullopt;
      sc.SkipWhite();
      // Both separators must be the same, so "2024-01/02" is refused.
      if (!sc.Take(sep)) return std::nullopt;
      sc.SkipWhite();
      if (sc.Number(2, b) == 0) return std::nullopt;
      c.year = first;
      c.month = static_cast<unsigned>(a);
      c.day = static_cast<unsigned>(b);
    } else {  // M/d/yyyy
      if (sep != '/' || firstDigits > 2) return std::nullopt;
      if (sc.Number(2, a) == 0) return std::nullopt;
      sc.SkipWhite();
      if (!sc.Take('/')) return std::nullopt;
      sc.SkipWhite();
      if (sc.Number(4, b) != 4) return std::nullopt;
      c.year = b;
      c.month = static_cast<unsigned>(first);
      c.day = static_cast<unsigned>(a);
    }
    // The month is tested before DaysInMonth uses it as an index; the order of these conditions
    // matters.
    if (c.year < 1 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > DaysInMonth(c.year, c.month)) {
      return std::nullopt;
    }
    const std::size_t beforeGap = sc.Pos();
    sc.SkipWhite();
    const bool gap = sc.Pos() != beforeGap;
    // A time follows a "T", or a digit after white space. Other text stays unread and is left to
    // the zone and end checks.
    if (sc.Take('T') || (gap && IsDigit(sc.Peek()) && !sc.AtEnd())) {
      sc.SkipWhite();
      if (!ParseTime(sc, c)) return std::nullopt;
      hasTime = true;
    }
  } else {
    return std::nullopt;
  }

  // An optional time zone after the time.
  sc.SkipWhite();
  std::optional<int> offsetMinutes;
  // A zone counts just after a time, so "2024-01-02Z" fails the end check below.
  if (hasTime && sc.Take('Z')) {
    offsetMinutes = 0;
  } else if (hasTime && (sc.Peek() == '+' || sc.Peek() == '-') && !sc.AtEnd()) {
    const bool negative = sc.Peek() == '-';
    sc.Take(sc.Peek());
    int hh = 0;
    int mm = 0;
    if (sc.Number(2, hh) != 2) return std::nullopt;
    sc.Take(':');
    // The colon and the minutes are optional, but a single minute digit is refused: "+05:30",
    // "+0530" and "+05" are valid.
    if (IsDigit(sc.Peek()) && !sc.AtEnd() && sc.Number(2, mm) != 2) return std::nullopt;
    if (hh > 14 || mm > 59) return std::nullopt;
    offsetMinutes = (negative ? -1 : 1) * (hh * 60 + mm);
  }
  sc.SkipWhite();
  if (!sc.AtEnd()) return std::nullopt;

  const std::int64_t days = DaysFromCivil(c.year, c.month, c.day);
  std::int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  if (offsetMinutes) {
    // A moment in UTC: shown as the local time of this machine.
    const std::time_t utc = static_cast<std::time_t>(seconds - std::int64_t{*offsetMinutes} * 60);
    std::tm local{};
    if (!::localtime_r(&utc, &local)) return std::nullopt;
    const int y = local.tm_year + 1900;
    // The shift into local time can push a date at either end of the range past its limit, so the
    // year is checked again.
    if (y < 1 || y > 9999) return std::nullopt;
    // Packs the local clock fields into seconds as if they were UTC, which is how local_seconds
    // counts. tm_mon starts at 0, hence the + 1.
    seconds = DaysFromCivil(y, static_cast<unsigned>(local.tm_mon + 1),
                            static_cast<unsigned>(local.tm_mday)) *
                  86400 +
              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  return std::chrono::local_seconds{std::chrono::seconds{seconds}};
}

std::optional<std::string> EncodeByteArray(const std::optional<std::vector<std::uint8_t>>& value) {
  // No value stays no value, whereas an empty array becomes an empty text, so the two remain
  // distinct.
  if (!value) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(value->size() * 2);
  for (const std::uint8_t b : *value) {
    // The high half of the byte comes first: 0x0F is written as "0f".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> DecodeByteArray(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  // Length in UTF-16 code units: the last unpaired character is dropped whatever its size.
  std::size_t units = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // Continuation bytes add nothing. A lead byte from F0 up stands for a character beyond U+FFFF,
    // which takes two UTF-16 units.
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  // An odd unit at the end is dropped: "abc" gives the single byte AB, and so does "ab" followed
  // by a two-byte letter.
  const std::size_t count = units / 2;
  out.reserve(count);
  // The first 2 * count units must be ASCII hex digits, which are one byte each.
  for (std::size_t i = 0; i < count; ++i) {
    // units can exceed the number of bytes in ill-formed text, since a lone F0 counts as two, so
    // both positions are checked against the size.
    const int hi = 2 * i < text.size() ? hex(text[2 * i]) : -1;
    const int lo = 2 * i + 1 < text.size() ? hex(text[2 * i + 1]) : -1;
    // A multi-byte character within the pairs ends here too, because its bytes are not hex digits.
    if (hi < 0 || lo < 0) throw NotHexadecimal("byte array text has a pair that is not hexadecimal");
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace creel::ini_detail
