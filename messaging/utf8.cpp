#include "messaging/utf8.h"

#include <algorithm>
#include <cstdint>

namespace creel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The sequence that the first byte of a non-empty text starts: how many bytes of it are well
// formed so far, and how many it needs in all (0 when the byte can never start a sequence).
struct Sequence {
  std::size_t matched;
  std::size_t needed;
};

Sequence WalkSequence(std::string_view text) noexcept {
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return {1, 1};
  std::size_t need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 0};
  }
  std::size_t i = 1;
  for (; i <= need && i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::uint8_t l = i == 1 ? lo : 0x80;
    const std::uint8_t h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return {i, need + 1};
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const Sequence sequence = WalkSequence(text);
  return sequence.needed != 0 && sequence.matched == sequence.needed ? sequence.needed : 0;
}

bool IsValidUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const std::size_t n = Utf8SequenceLength(rest);
    if (n > 0) {
      out.append(rest.substr(0, n));
      i += n;
    } else {
      out.append(kReplacement);
      // One replacement per maximal ill-formed subpart (at least one byte).
      i += std::max<std::size_t>(1, WalkSequence(rest).matched);
    }
  }
  return out;
}

}  // namespace creel
