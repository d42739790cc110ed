/*
 * Turns a byte stream into a SHA-256 digest with one running state and a 64-byte buffer. Update
 * gathers bytes and passes whole blocks to Blocks, which picks either the processor's SHA
 * instructions or the portable rounds; both read and write the same eight state words. Finish
 * sends the padding through Update and then writes the state out as bytes. The choice of routine
 * rests on a CPU test made once per process and on a process-wide switch shared by all objects.
 */
#include "logbook/sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace creel::logbook {
namespace {

// Both compressions index this table by round number, and the SHA-instruction path loads four
// neighbours at a time, so the order of the entries matters.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the callers use
// 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

// Reads exactly 64 bytes at block and folds them into state; block needs no alignment because the
// words are put together byte by byte.
void BlockPortable(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) noexcept {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  // Stretches the 16 message words to 64. Each new word needs only words already computed, the
  // nearest being two places back.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choose + kRound[i] + w[i];
    const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The assignments run from h down to a so that each variable is read before it is overwritten;
    // e has to take d + t1 before d takes c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The working variables are added to the state the block started from, not stored over it; this
  // chains one block to the next.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__)
// The same compression with the processor's SHA instructions, four rounds per step; the state
// is kept as ABEF and CDGH, the order those instructions use.
__attribute__((target("sha,sse4.1"))) void BlocksWithShaInstructions(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* data, std::size_t blocks) noexcept {
  // Shuffle mask that reverses the bytes within each 32-bit lane, since the message words are
  // big-endian and the processor loads little-endian.
  const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // The names list lanes from highest to lowest, so a plain load of state[0..3] is dcba. The two
  // shuffles and the align and blend below regroup the eight words into the pairs the round
  // instruction takes.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i w[4];
    for (int group = 0; group < 16; ++group) {
      // w is a ring of the last 16 schedule words. From group 4 on, this slot still holds
      // W[t-16..t-13] and is overwritten with W[t..t+3].
      __m128i& words = w[group % 4];
      if (group < 4) {
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), bigEndian);
      } else {
        // W[t-16] + s0(W[t-15]) + W[t-7], then + s1(W[t-2]) with the dependencies inside.
        const __m128i& last = w[(group + 3) % 4];
        // The align by 4 bytes joins two neighbouring vectors into W[t-7..t-4], which straddle the
        // boundary between them.
        const __m128i mixed = _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) % 4]),
                                            _mm_alignr_epi8(last, w[(group + 2) % 4], 4));
        words = _mm_sha256msg2_epu32(mixed, last);
      }
      __m128i message = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
      // Each instruction does two rounds with the low two lanes of message and returns the new
      // ABEF, while the old ABEF becomes the new CDGH. The two variables therefore swap roles here
      // and swap back in the second call, after the shuffle has brought the upper two lanes down.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the regrouping from the start, so that state is again in the a to h order that the
  // portable code and Finish expect.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

// The result sits in a function-local static, whose initialization is thread-safe, so CPUID is
// queried on the first call only.
bool HasShaInstructions() noexcept {
  // CPUID leaf 1: SSSE3 (ECX bit 9) and SSE4.1 (ECX bit 19); leaf 7: SHA (EBX bit 29).
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1U << 9)) == 0 || (c & (1U << 19)) == 0) {
      return false;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1U << 29)) != 0;
  }();
  return has;
}
#else
bool HasShaInstructions() noexcept { return false; }
#endif

// Blocks reads this afresh on each call, so a change can take effect in the middle of a message;
// the digest stays the same because both routines keep the state in the same form. Relaxed loads
// are enough, as no other data is published through the flag.
std::atomic<bool> portableOnly{false};

}  // namespace

void Sha256::UsePortableCodeForTesting(bool portable) noexcept { portableOnly = portable; }

bool Sha256::UsesProcessorInstructions() noexcept {
  return HasShaInstructions() && !portableOnly.load(std::memory_order_relaxed);
}

// data must hold blocks * 64 bytes. The state is updated in place, and zero blocks leave it
// unchanged.
void Sha256::Blocks(const std::uint8_t* data, std::size_t blocks) noexcept {
#if defined(__x86_64__)
  if (UsesProcessorInstructions()) {
    BlocksWithShaInstructions(state_, data, blocks);
    return;
  }
#endif
  for (; blocks > 0; --blocks, data += 64) BlockPortable(state_, data);
}

Sha256::Sha256() noexcept { Reset(); }

// buffer_ keeps its old bytes, because only the first buffered_ of them count.
void Sha256::Reset() noexcept {
  state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  buffered_ = 0;
  length_ = 0;
}

// Tops up a partly filled buffer, then compresses whole blocks straight from the input, then keeps
// the rest, so buffered_ is below 64 on return. With 10 bytes buffered and 150 added, 54 complete
// the buffer, 64 are compressed in place and 32 are kept.
void Sha256::Update(std::string_view bytes) noexcept {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  length_ += size;
  if (buffered_ > 0) {
    const std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ < buffer_.size()) return;
    Blocks(buffer_.data(), 1);
    buffered_ = 0;
  }
  if (size >= 64) {
    Blocks(data, size / 64);
    // data has to advance before size is reduced, because the step is worked out from the old
    // size.
    data += size / 64 * 64;
    size %= 64;
  }
  if (size > 0) {
    std::memcpy(buffer_.data(), data, size);
    buffered_ = size;
  }
}

Sha256::Digest Sha256::Finish() noexcept {
  // Taken before the padding goes through Update, which adds to length_ as well.
  const std::uint64_t bits = length_ * 8;
  // 72 bytes is the longest tail: with 56 bytes buffered, pad is 64 and the length takes 8 more.
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // Pad to 56 bytes past a block boundary, then the length as a 64-bit big-endian number.
  const std::size_t pad = (buffered_ < 56 ? 56 - buffered_ : 120 - buffered_);
  // With 3 bytes buffered, pad is 53 and the 61-byte tail completes one block; with 60 buffered,
  // pad is also 60 and the 68-byte tail completes two. The tail thus ends on a block boundary, and
  // Update leaves nothing in the buffer.
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(std::string_view(reinterpret_cast<const char*>(tail.data()), pad + 8));
  Digest digest{};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

std::string Sha256::Hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (const std::uint8_t byte : digest) {
    // High half first, so the byte 0x0f becomes "0f".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return Sha256::Hex(hash.Finish());
}

}  // namespace creel::logbook
