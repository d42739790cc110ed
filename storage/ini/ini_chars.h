// The character classes the INI value grammars share (numbers and date-times): white space and
// decimal digits, ASCII only. Header only, no state; any thread.
#pragma once

namespace creel::ini_detail {

// White space of the number and date grammars: space and the controls tab to carriage return.
[[nodiscard]] constexpr bool IsNumWhite(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
[[nodiscard]] constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace creel::ini_detail
