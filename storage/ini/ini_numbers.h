// Conversions between the INI store's text values and numbers, in the invariant culture:
// integers and doubles in every number style, the plain integer style booleans are read with,
// and doubles written with 15 significant digits.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace creel::ini_detail
