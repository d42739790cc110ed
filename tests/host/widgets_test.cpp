/*
 * Checks text cutting, the line log and the presenter hook by comparing exact results. CutText
 * runs over a table, while the log tests share a fixture that gtest builds anew for each test. The
 * presenter is called without an object, so its hook outlives a call and has to be cleared before
 * the test ends.
 */
#include "host/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"
#include "host/platform.h"
#include "host/scene_object.h"

namespace creel::host {
namespace {

struct CutCase {
  const char* what;
  std::string text;
  std::size_t max;
  std::string expected;
};

TEST(CutText, CountsCharactersNotBytesAndNeverSplitsASequence) {
  // The limit excludes the added ellipsis. In "a\xE9\xB2" the unfinished sequence counts as two
  // characters, making three, so a limit of 2 keeps "a\xE9".
  const std::vector<CutCase> cases = {
      {"short text stays", "abc", 5, "abc"},
      {"exact length stays", "abcde", 5, "abcde"},
      {"Latin text is cut", "abcdef", 5, "abcde…"},
      {"Han characters count one each", "鲫鱼鲤鱼草鱼", 4, "鲫鱼鲤鱼…"},
      {"a four-byte character counts one", "🐟🐟🐟", 2, "🐟🐟…"},
      {"a lone continuation byte counts one", "\x80\x80\x80", 2, "\x80\x80…"},
      {"a truncated sequence at the end counts one per byte", "a\xE9\xB2", 2, "a\xE9…"},
      {"zero keeps nothing", "abc", 0, "…"},
      {"empty stays empty", "", 0, ""},
  };
  for (const CutCase& c : cases) EXPECT_EQ(CutText(c.text, c.max), c.expected) << c.what;
}

class LineLogTest : public ::testing::Test {
 protected:
  // Must stay declared first: members are initialised in order, and both references below come
  // from this engine.
  Engine engine_;
  SceneObject& object_ = engine_.CreateObject("log");
  LineLog& log_ = object_.SetWidget<LineLog>();
};

TEST_F(LineLogTest, KeepsTheNewestLinesFirstWithoutTheirLineFeed) {
  log_.AddLine("one\n");
  log_.AddLine("two\n");
  log_.AddLine("three");
  ASSERT_EQ(log_.Lines().size(), 3U);
  EXPECT_EQ(log_.Lines().front(), "three");
  EXPECT_EQ(log_.Lines().back(), "one");
  EXPECT_EQ(log_.Text(), "three\ntwo\none\n");
  EXPECT_EQ(log_.Added(), 3U);
}

TEST_F(LineLogTest, DropsTheOldestPastTheBoundAndCutsLongLines) {
  // Adds 0 up to kMaxLines + 49; the bound pushes out 0 to 49, leaving "50" as the oldest, while
  // Added() still counts the dropped lines.
  for (std::size_t i = 0; i < LineLog::kMaxLines + 50; ++i) log_.AddLine(std::to_string(i) + "\n");
  EXPECT_EQ(log_.Lines().size(), LineLog::kMaxLines);
  EXPECT_EQ(log_.Lines().front(), std::to_string(LineLog::kMaxLines + 49));
  EXPECT_EQ(log_.Lines().back(), "50");
  EXPECT_EQ(log_.Added(), LineLog::kMaxLines + 50);

  log_.AddLine(std::string(5000, 'x') + "\n");
  EXPECT_EQ(log_.Lines().front(), std::string(LineLog::kMaxLineCharacters, 'x') + "…");
}

TEST_F(LineLogTest, EveryLineChangesTheSceneRevision) {
  const auto before = SceneRevision::Current();
  log_.AddLine("same");
  const auto middle = SceneRevision::Current();
  log_.AddLine("same");
  EXPECT_NE(before, middle);
  EXPECT_NE(middle, SceneRevision::Current());
}

TEST(Presenter, RunsTheHookThatIsSetAndNothingWithoutOne) {
  int presented = 0;
  Presenter::Present();  // no hook: nothing happens
  Presenter::Set([&presented] { ++presented; });
  Presenter::Present();
  Presenter::Present();
  // The hook holds a reference to the local counter, so it must not stay set after this test
  // returns.
  Presenter::Set({});
  Presenter::Present();
  EXPECT_EQ(presented, 2);
}

}  // namespace
}  // namespace creel::host
