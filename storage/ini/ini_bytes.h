// Conversions between the INI store's text values and byte arrays (hexadecimal, two digits per
// byte).
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace creel::ini_detail {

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
