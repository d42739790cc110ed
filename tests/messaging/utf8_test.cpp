// UTF-8 repair: well-formed text passes unchanged; each maximal ill-formed part becomes one U+FFFD.
#include "messaging/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/widgets.h"
#include "messaging/my_tcp_plugin.h"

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
      {"a\xE4\xB8"
       "b",
       std::string("a") + R + "b"},
      {"\xFF\xFE", std::string(R) + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.out) << "input of " << c.in.size() << " bytes";
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
  }
}

// The plug-in's payload line repairs only the head of a long payload; it must read exactly as the
// whole payload repaired and then cut. The random payloads are mostly four-byte characters, so
// that the 1,000th character lies near the head's end, with every kind of sequence, whole and
// broken, around that mark.
TEST(MyTcpPluginLine, TheHeadRepairedReadsAsTheWholePayloadRepairedAndCut) {
  const std::string clef = "\U0001D11E";
  const std::vector<std::string> pieces = {
      clef,       clef,           clef,           "a",
      "\xC3\xA9", "鱼",           "\xFF",         "\x80",
      "\xE4\xB8", "\xF0\x9F\x8E", "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\xC0\xAF"};
  std::mt19937 random(20240601);
  for (int round = 0; round < 1000; ++round) {
    std::string payload;
    for (std::size_t i = 990 + random() % 11; i > 0; --i) payload += clef;
    while (payload.size() < 4120) payload += pieces[random() % pieces.size()];
    payload.resize(3990 + random() % 130);  // may cut a sequence at the end too
    const std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
    ASSERT_EQ(MyTcpPlugin::PayloadLine(bytes),
              host::CutText(ToValidUtf8(payload), host::LineLog::kMaxLineCharacters))
        << "round " << round;
  }
  // Short payloads are repaired whole.
  const std::string shortText = "a\xFF\x62";  // "a", a stray byte, "b"
  EXPECT_EQ(MyTcpPlugin::PayloadLine(std::vector<std::uint8_t>(shortText.begin(), shortText.end())),
            std::string("a") + R + "b");
}

}  // namespace
}  // namespace creel
