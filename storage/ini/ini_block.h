// Block16: sixteen bytes of text looked at in one step, for the store's scans (line breaks,
// header brackets, bytes that may be white space). Each test gives a bit mask: bit i is byte i.
//
//   Eq(c)           bytes equal to c
//   AtMost(c)       bytes at most c (as unsigned values)
//   InRange(lo, hi) bytes from lo to hi, both included (unsigned; lo <= hi)
//
// Three versions with the same members: PortableBlock (plain C++, every machine), Sse2Block
// (x86-64) and NeonBlock (arm64), the last two only where the compiler targets them. Block is
// the one chosen for this build, once, here; the scans are written on it alone.
//
// Ownership: a block is a copy of the bytes, holding no pointer. Threads: plain values, any
// thread.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace creel::ini_detail {

using BlockMask = std::uint32_t;  // the low sixteen bits are used

class PortableBlock {
 public:
  static constexpr int kSize = 16;
  // Reads kSize bytes from p; any alignment.
  [[nodiscard]] static PortableBlock Load(const char* p) noexcept {
    PortableBlock block;
    std::memcpy(block.m_Bytes, p, kSize);
    return block;
  }
  [[nodiscard]] BlockMask Eq(unsigned char c) const noexcept {
    return Mask([c](unsigned char b) { return b == c; });
  }
  [[nodiscard]] BlockMask AtMost(unsigned char c) const noexcept {
    return Mask([c](unsigned char b) { return b <= c; });
  }
  [[nodiscard]] BlockMask InRange(unsigned char lo, unsigned char hi) const noexcept {
    return Mask([lo, hi](unsigned char b) { return b >= lo && b <= hi; });
  }

 private:
  template <class Test>
  [[nodiscard]] BlockMask Mask(Test test) const noexcept {
    BlockMask mask = 0;
    for (int i = 0; i < kSize; ++i) mask |= static_cast<BlockMask>(test(m_Bytes[i]) ? 1 : 0) << i;
    return mask;
  }
  unsigned char m_Bytes[kSize];
};

#if defined(__SSE2__)
class Sse2Block {
 public:
  static constexpr int kSize = 16;
  [[nodiscard]] static Sse2Block Load(const char* p) noexcept {
    return Sse2Block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  [[nodiscard]] BlockMask Eq(unsigned char c) const noexcept {
    return Bits(_mm_cmpeq_epi8(m_Bytes, Splat(c)));
  }
  // Unsigned: max(b, c) == c.
  [[nodiscard]] BlockMask AtMost(unsigned char c) const noexcept {
    const __m128i limit = Splat(c);
    return Bits(_mm_cmpeq_epi8(_mm_max_epu8(m_Bytes, limit), limit));
  }
  // Unsigned: b clamped to [lo, hi] is b.
  [[nodiscard]] BlockMask InRange(unsigned char lo, unsigned char hi) const noexcept {
    const __m128i clamped = _mm_min_epu8(_mm_max_epu8(m_Bytes, Splat(lo)), Splat(hi));
    return Bits(_mm_cmpeq_epi8(clamped, m_Bytes));
  }

 private:
  explicit Sse2Block(__m128i bytes) noexcept : m_Bytes(bytes) {}
  [[nodiscard]] static __m128i Splat(unsigned char c) noexcept {
    return _mm_set1_epi8(static_cast<char>(c));
  }
  [[nodiscard]] static BlockMask Bits(__m128i lanes) noexcept {
    return static_cast<BlockMask>(_mm_movemask_epi8(lanes));
  }
  __m128i m_Bytes;
};
#endif

#if defined(__ARM_NEON) && defined(__aarch64__)
class NeonBlock {
 public:
  static constexpr int kSize = 16;
  [[nodiscard]] static NeonBlock Load(const char* p) noexcept {
    return NeonBlock(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)));
  }
  [[nodiscard]] BlockMask Eq(unsigned char c) const noexcept {
    return Bits(vceqq_u8(m_Bytes, vdupq_n_u8(c)));
  }
  [[nodiscard]] BlockMask AtMost(unsigned char c) const noexcept {
    return Bits(vcleq_u8(m_Bytes, vdupq_n_u8(c)));
  }
  [[nodiscard]] BlockMask InRange(unsigned char lo, unsigned char hi) const noexcept {
    return Bits(vandq_u8(vcgeq_u8(m_Bytes, vdupq_n_u8(lo)), vcleq_u8(m_Bytes, vdupq_n_u8(hi))));
  }

 private:
  explicit NeonBlock(uint8x16_t bytes) noexcept : m_Bytes(bytes) {}
  // Lanes of all ones or zeros to bits: each lane keeps its own bit's weight, then each half is
  // added up across.
  [[nodiscard]] static BlockMask Bits(uint8x16_t lanes) noexcept {
    static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(lanes, vld1q_u8(kWeights));
    return static_cast<BlockMask>(vaddv_u8(vget_low_u8(weighted))) |
           (static_cast<BlockMask>(vaddv_u8(vget_high_u8(weighted))) << 8);
  }
  uint8x16_t m_Bytes;
};
#endif

#if defined(__SSE2__)
using Block = Sse2Block;
#elif defined(__ARM_NEON) && defined(__aarch64__)
using Block = NeonBlock;
#else
using Block = PortableBlock;
#endif

// The lowest set bit's index; the mask must not be 0.
[[nodiscard]] inline int FirstBit(BlockMask mask) noexcept { return __builtin_ctz(mask); }

}  // namespace creel::ini_detail
