// UTF-8 repair: well-formed text passes unchanged; each maximal ill-formed part becomes one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "messaging/utf8.h"

namespace creel {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";

struct RepairCase {
  std::string in;
  std::string out;
};

TEST(Utf8Test, RepairsEachMaximalIllFormedPart) {
  const RepairCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"鱼 🎣 é", "鱼 🎣 é"},
      {"\x80", R},                                       // stray continuation
      {"\xC0\xAF", std::string(R) + R},                  // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", std::string(R) + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", std::string(R) + R + R},          // an encoded surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // above U+10FFFF
      {"\xE4\xB8", R},                                   // cut off: one replacement
      {"\xF0\x9F\x8E", R},                               // cut-off four-byte sequence
      {"a\xE4\xB8" "b", std::string("a") + R + "b"},
      {"\xFF\xFE", std::string(R) + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.out) << "input of " << c.in.size() << " bytes";
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace creel
