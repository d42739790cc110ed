/*
 * Turns text into integers and doubles and writes doubles back as text. The full-grammar parsers
 * first run one scanner over the text, which passes a shared position and state flags through
 * leading, digit, exponent and trailing steps, in that order, and collects a sign, digits and a
 * power of ten. Only then is that neutral form converted to the wanted type, so range and fraction
 * checks sit apart from the syntax. The plain integer parser and the formatter work on their own,
 * without the scanner. Parsers report failure as an empty optional.
 */
#include "storage/ini/ini_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "storage/ini/ini_chars.h"

namespace creel::ini_detail {

namespace {

// The parts of a parsed number: value = 0.digits x 10^scale, digits without leading or
// trailing zeros (empty for zero).
struct NumberParts {
  bool negative = false;
  // "1,234.50" ends as digits "12345" with scale 4, and "0.005" as "5" with scale -2.
  std::string digits;
  std::int64_t scale = 0;
};

constexpr std::string_view kCurrency = "\xC2\xA4";  // U+00A4
// Bits of NumberScan::state. An opening parenthesis sets kSign as well, so a sign and parentheses
// exclude each other; kParens stays set only until the closing one is read.
constexpr int kSign = 1;
constexpr int kParens = 2;
constexpr int kCurrencySeen = 4;

// Where a parse is in the text, and what its leading part saw.
struct NumberScan {
  std::string_view s;
  std::size_t p = 0;
  int state = 0;
  // Shared by the leading and trailing parts, so one symbol is accepted in the whole text.
  bool currencyFree = true;

  // Needs p <= s.size(), since substr throws beyond that; a symbol cut off by the end of the text
  // compares unequal.
  [[nodiscard]] bool At(std::string_view t) const { return s.substr(p, t.size()) == t; }
};

// Leading part: white space, one sign or an opening parenthesis, one currency symbol. White
// space may not follow a sign unless a currency symbol came too.
void ReadLeading(NumberScan& scan, NumberParts& n) {
  while (scan.p < scan.s.size()) {
    const char c = scan.s[scan.p];
    // White space after a bare sign enters this branch, matches no symbol and stops the scan, so
    // "- 5" then fails for want of a digit.
    if (!IsNumWhite(c) || ((scan.state & kSign) && !(scan.state & kCurrencySeen))) {
      if (!(scan.state & kSign) && (c == '+' || c == '-')) {
        scan.state |= kSign;
        n.negative = c == '-';
      } else if (c == '(' && !(scan.state & kSign)) {
        scan.state |= kSign | kParens;
        n.negative = true;
      } else if (scan.currencyFree && scan.At(kCurrency)) {
        scan.state |= kCurrencySeen;
        scan.currencyFree = false;
        scan.p += kCurrency.size();
        // The symbol is two bytes and already stepped over, so the single-byte advance below must
        // be skipped.
        continue;
      } else {
        break;
      }
    }
    ++scan.p;
  }
}

// Digits, group separators after the first digit and before the point, one decimal point;
// gives whether there was a digit.
bool ReadDigits(NumberScan& scan, NumberParts& n) {
  // Kept apart from the stored digits because "0" is a valid number that stores none.
  bool digitsSeen = false;
  bool nonZero = false;
  bool decimal = false;
  while (scan.p < scan.s.size()) {
    const char c = scan.s[scan.p];
    if (IsDigit(c)) {
      digitsSeen = true;
      // Leading zeros are not stored. Before the point they change nothing; after it each lowers
      // the scale, so "0.005" steps down twice before the 5 is stored.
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
    // A group separator gets here without adding anything. Group sizes are not checked: "1,2,,3"
    // reads as 123.
    ++scan.p;
  }
  return digitsSeen;
}

// An exponent ("e" or "E", a sign, digits); left unread when no digit follows.
void ReadExponent(NumberScan& scan, NumberParts& n) {
  const std::string_view s = scan.s;
  std::size_t p = scan.p;
  const std::size_t end = s.size();
  if (p >= end || (s[p] != 'e' && s[p] != 'E')) return;
  ++p;
  bool negExp = false;
  if (p < end && (s[p] == '+' || s[p] == '-')) negExp = s[p++] == '-';
  // Returning before scan.p moves leaves the "e" in place, so "5e" is later refused as trailing
  // text.
  if (p >= end || !IsDigit(s[p])) return;
  std::int64_t exp = 0;
  for (; p < end && IsDigit(s[p]); ++p) {
    // Further digits are consumed but not added, which keeps the value below 10^10 and clear of
    // overflow.
    if (exp < 1'000'000'000) exp = exp * 10 + (s[p] - '0');
  }
  n.scale += negExp ? -exp : exp;
  scan.p = p;
}

// Trailing part: white space, one sign unless there was one, the closing parenthesis, the
// currency symbol unless it came before.
void ReadTrailing(NumberScan& scan, NumberParts& n) {
  while (scan.p < scan.s.size()) {
    const char c = scan.s[scan.p];
    if (!IsNumWhite(c)) {
      if (!(scan.state & kSign) && (c == '+' || c == '-')) {
        scan.state |= kSign;
        n.negative = c == '-';
      } else if (c == ')' && (scan.state & kParens)) {
        scan.state &= ~kParens;
      } else if (scan.currencyFree && scan.At(kCurrency)) {
        scan.currencyFree = false;
        scan.p += kCurrency.size();
        continue;
      } else {
        break;
      }
    }
    ++scan.p;
  }
}

// The invariant culture's number grammar with every style allowed.
bool ParseNumber(std::string_view s, NumberParts& n) {
  NumberScan scan{s};
  ReadLeading(scan, n);
  if (!ReadDigits(scan, n)) return false;
  ReadExponent(scan, n);
  ReadTrailing(scan, n);
  // An opening parenthesis was never closed, as in "(5".
  if (scan.state & kParens) return false;
  // Only NUL characters may remain.
  for (; scan.p < s.size(); ++scan.p) {
    if (s[scan.p] != '\0') return false;
  }
  while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
  // "0.00" arrives with scale -2 and "0e5" with 5; zero gets one form.
  if (n.digits.empty()) n.scale = 0;
  return true;
}

template <class T>
std::optional<T> ToInteger(const NumberParts& n) {
  if (n.digits.empty()) return T{0};
  const auto count = static_cast<std::int64_t>(n.digits.size());
  // Trailing zeros are already gone, so "12.00" has 2 digits and scale 2 and passes, while "1.5"
  // has 2 digits and scale 1 and fails.
  if (n.scale < count) return std::nullopt;  // a fraction that is not all zeros
  // Also bounds the loop below against huge exponents: 10 places for int32_t, 19 for int64_t.
  if (n.scale > std::numeric_limits<T>::digits10 + 1) return std::nullopt;
  std::uint64_t v = 0;
  for (std::int64_t i = 0; i < n.scale; ++i) {
    // Places past the stored digits are the stripped zeros: "1200" is "12" with scale 4.
    const unsigned d =
        i < count ? static_cast<unsigned>(n.digits[static_cast<std::size_t>(i)] - '0') : 0;
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (n.negative) {
    if (v > max + 1) return std::nullopt;
    // The lowest value has no positive counterpart in T, so it is returned directly instead of by
    // negation.
    return v == max + 1 ? std::numeric_limits<T>::min()
                        : static_cast<T>(-static_cast<std::int64_t>(v));
  }
  if (v > max) return std::nullopt;
  return static_cast<T>(v);
}

// Folds ASCII letters only; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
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

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  NumberParts n;
  if (!ParseNumber(text, n)) return std::nullopt;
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
      std::string repr = "0.";
      repr += n.digits;
      repr += 'e';
      repr += std::to_string(n.scale);
      const auto result = std::from_chars(repr.data(), repr.data() + repr.size(), v);
      // from_chars leaves v unchanged here for overflow and underflow alike, so the scale tells
      // them apart: "1e309" has scale 310 and gives infinity.
      if (result.ec == std::errc::result_out_of_range) {
        v = n.scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      } else if (result.ec != std::errc()) {
        return std::nullopt;
      }
    }
    // Applying the sign last also turns "-0" into negative zero.
    return n.negative ? -v : v;
  }
  std::string_view t = TrimNumWhite(text);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (EqualsNoCase(t, "Infinity")) return kInf;
  if (EqualsNoCase(t, "-Infinity")) return -kInf;
  if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (EqualsNoCase(t, "Infinity")) return kInf;
    if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  } else if (!t.empty() && t.front() == '-') {
    // "-Infinity" was matched above, so only "-NaN" is left to try.
    t.remove_prefix(1);
    if (EqualsNoCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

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
    // Without the cap a long run of digits would overflow v; from 2^32, one more step still fits
    // in 64 bits.
    if (v > std::int64_t{1} << 32) v = std::int64_t{1} << 32;  // out of range either way
  }
  // No digit was read: empty text, a lone sign, or white space after the sign.
  if (p == first) return std::nullopt;
  while (p < end && IsNumWhite(text[p])) ++p;
  for (; p < end; ++p) {
    if (text[p] != '\0') return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::string out;
  // signbit sees the sign of negative zero, which a comparison with 0 would miss, so -0.0 becomes
  // "-0".
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) return out + "0";
  // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]x
  char buf[40];
  const int len = std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const std::string_view text(buf, static_cast<std::size_t>(len));
  const std::size_t ePos = text.find('e');
  std::string digits;
  digits.push_back(text[0]);
  // Index 1 is the decimal point and is left out.
  digits.append(text.substr(2, ePos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a plus is skipped.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  // Taken from the rounded text, not from the value: 1234.5 gives exponent 3 and position 4, while
  // 999999999999999.9 rounds up to exponent 15 and prints as "1E+15".
  const int digPos = exponent + 1;  // position of the decimal point
  if (digPos > 15 || digPos < -3) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('E');
    out.push_back(exponent < 0 ? '-' : '+');
    const int absExp = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: "1E-05", but "1E+100".
    if (absExp < 10) out.push_back('0');
    out += std::to_string(absExp);
    return out;
  }
  if (digPos > 0) {
    const auto intDigits = static_cast<std::size_t>(digPos);
    // All digits lie before the point, so zeros fill up to it: 1200 has digits "12" and position
    // 4.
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
    // 0.0001 has position -3, giving three zeros before its digit.
    out.append(static_cast<std::size_t>(-digPos), '0');
    out += digits;
  }
  return out;
}

}  // namespace creel::ini_detail
