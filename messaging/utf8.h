// UTF-8 repair: text as bytes in, well-formed UTF-8 out. Every ill-formed part (a stray
// continuation byte, a cut-off sequence, an overlong form, an encoded surrogate, a code point
// above U+10FFFF) becomes the replacement character U+FFFD (EF BF BD), one per maximal ill-formed
// subpart, the way the Unicode standard recommends. Well-formed input comes back unchanged.
// The result is at most three times as long as the input.
// Threads: pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace creel {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when it starts ill-formed
// (or text is empty).
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text) noexcept;

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

[[nodiscard]] std::string ToValidUtf8(std::string_view text);

}  // namespace creel
