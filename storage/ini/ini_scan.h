// The store's scans over document text ("\n" line breaks): the end of a line, the next "[", the
// next line that may begin a key or white space, and whether lines are already in the form a
// flush writes (no white space to trim at either end). Each is written once on a 16-byte block
// (ini_block.h), a template over the block type so that every version runs the same code; the
// store uses the one chosen for the build (Block).
//
// Ownership: the scans only read the text they are given. Threads: pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "storage/ini/ini_block.h"
#include "storage/ini/ini_text.h"

namespace creel::ini_detail {

// Whether a line may begin (SafeStart false) or end (SafeEnd false) with white space as Trim
// sees it: the bytes that can open or close a white-space code point. A line whose both ends are
// safe is its own Trim.
inline constexpr unsigned char kSafeStart = 1;
inline constexpr unsigned char kSafeEnd = 2;
inline constexpr auto kSafeBytes = [] {
  std::array<unsigned char, 256> safe{};
  for (unsigned c = 0; c < 256; ++c) {
    const bool start = c < 0x80 ? c > 0x20 : c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3;
    const bool end =
        c < 0x80 ? c > 0x20
                 : c > 0x8A && c != 0x9F && c != 0xA0 && c != 0xA8 && c != 0xA9 && c != 0xAF;
    safe[c] = static_cast<unsigned char>((start ? kSafeStart : 0) | (end ? kSafeEnd : 0));
  }
  return safe;
}();
[[nodiscard]] inline bool SafeStart(unsigned char c) noexcept {
  return (kSafeBytes[c] & kSafeStart) != 0;
}
[[nodiscard]] inline bool SafeEnd(unsigned char c) noexcept {
  return (kSafeBytes[c] & kSafeEnd) != 0;
}

// The first hit of `hits(block)` at or after `at` in the last block of the text (the kSize
// bytes that end at `end`, `at` among them), or end.
template <class B, class Hits>
[[nodiscard]] inline const char* FirstInLastBlock(const char* at, const char* end,
                                                  Hits hits) noexcept {
  const char* const block = end - B::kSize;
  const BlockMask found = hits(block) >> static_cast<unsigned>(at - block);
  return found != 0 ? at + FirstBit(found) : end;
}

// The line break ending the line that `from` is on, or `end`. A header line is short: its
// first two blocks are looked at before the library search takes over. With `begin` (where the
// text that may be read starts, at or before `from`), the last line of a text of a block or more
// is looked at in one block too: the one that ends at `end`, the bytes before `from` left out.
template <class B = Block>
[[nodiscard]] inline const char* LineEnd(const char* from, const char* end,
                                         const char* begin = nullptr) noexcept {
  for (int step = 0; step < 2; ++step) {  // lines of up to two blocks without the library call
    if (end - from >= B::kSize) {
      const BlockMask hits = B::Load(from).Eq('\n');
      if (hits != 0) return from + FirstBit(hits);
      from += B::kSize;
    } else if (begin != nullptr && end - begin >= B::kSize) {
      return FirstInLastBlock<B>(from, end, [](const char* p) { return B::Load(p).Eq('\n'); });
    } else {
      break;
    }
  }
  const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  return lf != nullptr ? static_cast<const char*>(lf) : end;
}

// The first "[" in [from, end), or end. Sections are a few dozen bytes apart: a block a step,
// the library search only for what is left at the end.
template <class B = Block>
[[nodiscard]] inline const char* NextBracket(const char* from, const char* end) noexcept {
  for (; end - from >= B::kSize; from += B::kSize) {
    const BlockMask hits = B::Load(from).Eq('[');
    if (hits != 0) return from + FirstBit(hits);
  }
  const void* hit = std::memchr(from, '[', static_cast<std::size_t>(end - from));
  return hit != nullptr ? static_cast<const char*>(hit) : end;
}

// The start of the first line after the one `from` is on (in [begin, end), "\n" line breaks)
// that begins with `first` or with a byte that may open white space (SafeStart false), or end.
template <class B = Block>
[[nodiscard]] inline const char* NextCandidateLine(const char* from, const char* end,
                                                   const char* begin, char first) noexcept {
  const char* at = from + 1;  // a line start past `from` has a "\n" before it, at or after from
  // Bit i: the byte at p + i starts a line and is `first` or may open white space (up to 0x20,
  // or the lead byte 0xC2 or 0xE1 to 0xE3).
  const auto candidates = [first](const char* p) {
    const B bytes = B::Load(p);
    const BlockMask opens = bytes.Eq(static_cast<unsigned char>(first)) | bytes.AtMost(0x20) |
                            bytes.Eq(0xC2) | bytes.InRange(0xE1, 0xE3);
    return B::Load(p - 1).Eq('\n') & opens;
  };
  for (; end - at >= B::kSize; at += B::kSize) {
    const BlockMask hits = candidates(at);
    if (hits != 0) return at + FirstBit(hits);
  }
  if (at < end && end - begin > B::kSize) return FirstInLastBlock<B>(at, end, candidates);
  for (; at < end; ++at) {
    if (at[-1] == '\n' && (*at == first || !SafeStart(static_cast<unsigned char>(*at)))) return at;
  }
  return end;
}

// Whether the line around `at` (of the "\n"-separated `text`) is its own Trim.
[[nodiscard]] inline bool LineIsTrimmed(std::string_view text, const char* at) noexcept {
  const char* begin = text.data();
  const char* const end = begin + text.size();
  const char* start = at;
  while (start > begin && start[-1] != '\n') --start;
  const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
  const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
  const std::string_view line(start, static_cast<std::size_t>(stop - start));
  return Trim(line).size() == line.size();
}

// Whether a flush writes these "\n"-separated lines as they are, line by line: only lines with
// an end that may be white space are trimmed to see.
[[nodiscard]] inline bool IsFlushedFormByLine(std::string_view text) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
    if (stop != p && (!SafeStart(static_cast<unsigned char>(*p)) ||
                      !SafeEnd(static_cast<unsigned char>(stop[-1])))) {
      const std::string_view line(p, static_cast<std::size_t>(stop - p));
      if (Trim(line).size() != line.size()) return false;
    }
    p = stop + 1;
  }
  return true;
}

// Texts shorter than this are looked at line by line.
inline constexpr std::size_t kFlushedFormSteps = 128;

// The same, 64 bytes (four blocks) a step: the bytes that begin a line (after a "\n") or end
// one (before a "\n") are found as bit masks, and only those that are not printable ASCII (0x21
// to 0x7F) are looked at one by one against SafeStart and SafeEnd; only the lines with a
// doubtful end are trimmed to see.
template <class B = Block>
[[nodiscard]] bool IsFlushedForm(std::string_view text) noexcept {
  if (text.size() < kFlushedFormSteps) return IsFlushedFormByLine(text);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (!LineIsTrimmed(text, begin)) return false;
  const char* p = begin + 1;
  std::uint64_t afterLf = *begin == '\n' ? 1 : 0;  // whether p[0] follows a "\n"
  for (; p + 64 < end; p += 64) {                  // p[64] is read too
    std::uint64_t breaks = 0;
    std::uint64_t printable = 0;
    for (int i = 0; i < 64 / B::kSize; ++i) {
      const B bytes = B::Load(p + B::kSize * i);
      breaks |= std::uint64_t{bytes.Eq('\n')} << (B::kSize * i);
      printable |= std::uint64_t{bytes.InRange(0x21, 0x7F)} << (B::kSize * i);
    }
    const std::uint64_t nextBreak = p[64] == '\n' ? 1 : 0;
    const std::uint64_t nearBreak = (breaks << 1) | afterLf | (breaks >> 1) | (nextBreak << 63);
    afterLf = breaks >> 63;
    for (std::uint64_t doubt = nearBreak & ~breaks & ~printable; doubt != 0; doubt &= doubt - 1) {
      const char* at = p + __builtin_ctzll(doubt);
      const auto c = static_cast<unsigned char>(*at);
      const bool startsLine = at[-1] == '\n' && !SafeStart(c);
      const bool endsLine = at[1] == '\n' && !SafeEnd(c);
      if ((startsLine || endsLine) && !LineIsTrimmed(text, at)) return false;
    }
  }
  // The rest from the start of its line: the lines before it ended inside the steps above.
  const char* start = p;
  while (start > begin && start[-1] != '\n') --start;
  return IsFlushedFormByLine(std::string_view(start, static_cast<std::size_t>(end - start)));
}

}  // namespace creel::ini_detail
