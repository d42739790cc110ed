#include "storage/ini/ini_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ini/ini_scan.h"
#include "storage/ini/ini_text.h"

namespace creel::ini_detail {
namespace {

// Every block version this machine can run: the portable one always, SSE2 on x86-64, NEON on
// arm64. Each runs the same tests, and the scans are run over each as they are over the one
// the store uses.
template <class B>
class BlockTest : public ::testing::Test {};
using BlockTypes = ::testing::Types<PortableBlock
#if defined(__SSE2__)
                                    ,
                                    Sse2Block
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
                                    ,
                                    NeonBlock
#endif
                                    >;
TYPED_TEST_SUITE(BlockTest, BlockTypes);

// The bit of every byte value at every position, against a byte-by-byte count.
TYPED_TEST(BlockTest, MasksSayEveryByteAtEveryPosition) {
  std::vector<unsigned char> bytes(256 + 15);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  const std::vector<std::pair<unsigned, unsigned>> ranges = {
      {0x21, 0x7F}, {0xE1, 0xE3}, {0, 0}, {0xFF, 0xFF}, {0x80, 0xFF}, {0, 0x7F}, {0x41, 0x42}};
  for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
    const auto block = TypeParam::Load(reinterpret_cast<const char*>(bytes.data() + at));
    const auto expect = [&](auto test) {
      BlockMask mask = 0;
      for (int i = 0; i < 16; ++i) {
        if (test(bytes[at + static_cast<std::size_t>(i)])) mask |= BlockMask{1} << i;
      }
      return mask;
    };
    for (unsigned c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_EQ(block.Eq(byte), expect([c](unsigned b) { return b == c; }))
          << "Eq " << c << " at " << at;
      ASSERT_EQ(block.AtMost(byte), expect([c](unsigned b) { return b <= c; }))
          << "AtMost " << c << " at " << at;
    }
    for (const auto& [lo, hi] : ranges) {
      const unsigned low = lo;
      const unsigned high = hi;
      ASSERT_EQ(block.InRange(static_cast<unsigned char>(low), static_cast<unsigned char>(high)),
                expect([low, high](unsigned b) { return b >= low && b <= high; }))
          << "InRange " << low << "-" << high << " at " << at;
    }
  }
}

// Lines of a document with what makes the scans stop: line breaks, brackets, ASCII and Unicode
// white space at either end ("\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\x83"), the byte a key begins
// with, long lines and empty ones.
std::string RandomText(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string_view> kPieces = {"\n",
                                                        "\n",
                                                        "[",
                                                        "]",
                                                        "Name",
                                                        "=",
                                                        "a",
                                                        "bcdefgh",
                                                        " ",
                                                        "\t",
                                                        "\r",
                                                        "\xC2\xA0",
                                                        "\xC2\xB7",
                                                        "\xE3\x80\x80",
                                                        "\xE2\x80\x83",
                                                        "\xE4\xB8\xAD",
                                                        "N",
                                                        "0123456789abcdef0123456789abcdef"};
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string text;
  while (text.size() < size) text += kPieces[pick(random)];
  text.resize(size);
  return text;
}

// Whether every line is its own Trim, line by line.
bool EveryLineTrimmed(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view line = text.substr(start, stop - start);
    if (Trim(line) != line) return false;
    start = stop + 1;
  }
  return true;
}

// Each scan over each block version gives what a byte-by-byte search gives, from every offset
// of texts of every size up to a few blocks and some longer ones.
TYPED_TEST(BlockTest, ScansFindWhatAByteByByteSearchFinds) {
  std::mt19937 random(20270103);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
  for (const std::size_t n : {127, 128, 129, 191, 192, 193, 300, 1000}) sizes.push_back(n);
  int flushedForms = 0;
  for (const std::size_t size : sizes) {
    for (int round = 0; round < 20; ++round) {
      const std::string text = RandomText(random, size);
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      for (std::size_t from = 0; from < text.size(); ++from) {
        const char* const p = begin + from;
        const std::size_t lf = text.find('\n', from);
        const char* const lineEnd = lf == std::string::npos ? end : begin + lf;
        ASSERT_EQ(LineEnd<TypeParam>(p, end), lineEnd) << text << " from " << from;
        ASSERT_EQ(LineEnd<TypeParam>(p, end, begin), lineEnd) << text << " from " << from;
        const std::size_t bracket = text.find('[', from);
        ASSERT_EQ(NextBracket<TypeParam>(p, end),
                  bracket == std::string::npos ? end : begin + bracket)
            << text << " from " << from;
        for (const char first : {'N', 'a', '['}) {
          const char* candidate = end;
          for (const char* at = p + 1; at < end; ++at) {
            const auto c = static_cast<unsigned char>(*at);
            if (at[-1] == '\n' &&
                (*at == first || c <= 0x20 || c == 0xC2 || (c >= 0xE1 && c <= 0xE3))) {
              candidate = at;
              break;
            }
          }
          ASSERT_EQ(NextCandidateLine<TypeParam>(p, end, begin, first), candidate)
              << text << " from " << from << " for " << first;
        }
      }
      const bool trimmed = EveryLineTrimmed(text);
      flushedForms += trimmed ? 1 : 0;
      ASSERT_EQ(IsFlushedForm<TypeParam>(text), trimmed) << text;
    }
  }
  EXPECT_GT(flushedForms, 0) << "no text in the flushed form was tried";
}

// IsFlushedForm's 64-byte steps: a text of trimmed lines stays in the flushed form until one
// line gains white space at one end, wherever that line falls in a step.
TYPED_TEST(BlockTest, OneUntrimmedLineAnywhereInALongTextIsFound) {
  std::string lines;
  for (int i = 0; lines.size() < 400; ++i) lines += "Key" + std::to_string(i) + "=v\xE4\xB8\xAD\n";
  ASSERT_TRUE(IsFlushedForm<TypeParam>(lines));
  for (const std::string_view space : {" ", "\t", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\x83"}) {
    for (std::size_t at = 0; at < lines.size(); ++at) {
      if (at != 0 && lines[at - 1] != '\n' && lines[at] != '\n') continue;
      std::string text = lines;
      text.insert(at, space);  // at a line's start, or at its end before the "\n"
      ASSERT_FALSE(IsFlushedForm<TypeParam>(text)) << "white space at " << at;
    }
  }
}

}  // namespace
}  // namespace creel::ini_detail
