// Conversions between the INI store's text values and typed values, in the invariant culture:
// integers and doubles (every number style), booleans, date-times and byte arrays.
// Stateless; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace creel::ini_detail {

// Every number style: white space around, a leading or trailing sign ("-", "+"), parentheses for
// a negative number, group separators (",") after the first digit, a decimal point ("."), an
// exponent, the currency symbol ("¤"). Integers accept a fraction only when it is all zeros.
[[nodiscard]] std::optional<std::int32_t> ParseInt32(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> ParseInt64(std::string_view text);
// As above with fractions, plus "Infinity", "-Infinity" and "NaN" (any case); values too large
// give an infinity.
[[nodiscard]] std::optional<double> ParseDouble(std::string_view text);
// The integer style of the current culture: white space around, an optional leading sign, digits.
[[nodiscard]] std::optional<std::int32_t> ParseInt32Plain(std::string_view text);

// General format with 15 significant digits: "0.1", "1E+20", "1E-05", "Infinity", "NaN".
[[nodiscard]] std::string FormatDouble(double value);

// "MM/dd/yyyy HH:mm:ss"; none for a year outside 1 to 9999.
[[nodiscard]] std::optional<std::string> FormatDateTime(std::chrono::local_seconds value);
// "M/d/yyyy" or ISO 8601 ("yyyy-MM-dd", "yyyy/MM/dd") dates, each optionally followed by a time
// ("H:mm", "H:mm:ss", fractions of a second dropped) after white space or "T", or a time alone
// (on 1 January of year 1); white space around every part; a time zone ("Z", "+hh:mm") after
// the time converts to local time.
[[nodiscard]] std::optional<std::chrono::local_seconds> ParseDateTime(std::string_view text);

// Thrown by DecodeByteArray for a character pair that is not hexadecimal.
class NotHexadecimal : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Lower-case hexadecimal, two digits per byte; none gives none.
[[nodiscard]] std::optional<std::string> EncodeByteArray(
    const std::optional<std::vector<std::uint8_t>>& value);
// Pairs of hexadecimal digits (either case); an odd last character is ignored, text of fewer
// than two characters gives an empty array, none gives none. Throws NotHexadecimal for a pair
// that is not hexadecimal.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> DecodeByteArray(
    std::optional<std::string_view> value);

}  // namespace creel::ini_detail
