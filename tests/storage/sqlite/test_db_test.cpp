/*
 * Runs a TestDb component through the engine and compares the console lines with the state of the
 * database file. The fixture points the data directories into a temporary folder, a test fills the
 * file at DbPath() or leaves it missing, and FirstFrame() returns the captured lines, which
 * Texts() separates by level. The file must be ready before FirstFrame(), because the component
 * does its check in the first frame and not again.
 */
#include "storage/sqlite/test_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "storage/sqlite/character_data.h"
#include "storage/sqlite/sql_db_command.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

using creel::testing::TempDir;
using host::ConsoleCapture;
using host::ConsoleLevel;

namespace fs = std::filesystem;

// Compared as a whole list, so a missing, extra or reordered line fails the test.
const std::vector<std::string> kFiveLines = {"1111111111Name", "1111111111Weight", "1111111111Date",
                                             "1111111111Id", "CharacterData"};

// A scene with one TestDb, shipped and persistent data directories in a temporary folder.
class TestDbTest : public ::testing::Test {
 protected:
  // dir_ is already built when this body runs. The paths are static settings that outlast the
  // test, so each new fixture replaces those of the one before.
  TestDbTest() {
    host::Paths::SetShippedData((dir_.Path() / "shipped").string());
    host::Paths::SetPersistentData((dir_.Path() / "persistent").string());
    host::ConsoleLog::SetEchoToStderr(false);
  }
  ~TestDbTest() override { host::ConsoleLog::SetEchoToStderr(true); }

  // Must name the file TestDb opens, since the tests prepare or look for it here.
  [[nodiscard]] std::string DbPath() const {
    return (dir_.Path() / "shipped/save/SaveData.db").string();
  }

  // Leaves the id unset and relies on rows being numbered from 1 in insertion order:
  // MakeDatabase(4) supplies row four, "catch 4", while MakeDatabase(3) stops short of it.
  void MakeDatabase(int rows) {
    SqlDbCommand mapper(DbPath());
    mapper.CreateTable<CharacterData>();
    for (int k = 0; k < rows; ++k) {
      CharacterData record;
      record.Name = "catch " + std::to_string(k + 1);
      record.Weight = 1.5;
      record.Date = "2024/5/1";
      mapper.Insert(record);
    }
  }

  // Runs the engine's first frame with a TestDb in the scene; returns the lines it wrote.
  std::vector<std::pair<ConsoleLevel, std::string>> FirstFrame() {
    ConsoleCapture capture;
    host::Engine engine;
    host::SceneObject& object = engine.CreateObject("Database");
    TestDb& test = object.AddComponent<TestDb>();
    EXPECT_EQ(test.img, nullptr);
    engine.Start();
    engine.Frame(0.0F);
    auto lines = capture.Lines();
    engine.Frame(0.1F);  // runs once only
    // Holds for a failed first step too: it is neither repeated nor reported again.
    EXPECT_EQ(capture.Lines().size(), lines.size());
    return lines;
  }

  static std::vector<std::string> Texts(
      const std::vector<std::pair<ConsoleLevel, std::string>>& lines, ConsoleLevel level) {
    std::vector<std::string> texts;
    for (const auto& [l, text] : lines) {
      if (l == level) texts.push_back(text);
    }
    return texts;
  }

  TempDir dir_;
};

TEST_F(TestDbTest, RowFourGivesFourFieldLinesThenTheTypeName) {
  MakeDatabase(4);
  const auto lines = FirstFrame();
  EXPECT_EQ(Texts(lines, ConsoleLevel::Info), kFiveLines);
  EXPECT_TRUE(Texts(lines, ConsoleLevel::Error).empty());
  // The fixture only hands this path over; the directory must exist once the frame has run.
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "persistent"));
}

TEST_F(TestDbTest, WithoutRowFourItSaysNullAlone) {
  MakeDatabase(3);
  const auto lines = FirstFrame();
  EXPECT_EQ(Texts(lines, ConsoleLevel::Info), std::vector<std::string>{"Null"});
  EXPECT_TRUE(Texts(lines, ConsoleLevel::Error).empty());
}

TEST_F(TestDbTest, WithNoFileItLeavesAnEmptyDatabaseAndNoInformationLine) {
  const auto lines = FirstFrame();
  EXPECT_TRUE(Texts(lines, ConsoleLevel::Info).empty());
  const auto errors = Texts(lines, ConsoleLevel::Error);
  ASSERT_EQ(errors.size(), 1U);  // the engine's report of the failed step
  EXPECT_NE(errors[0].find("no such table: CharacterData"), std::string::npos) << errors[0];
  ASSERT_TRUE(fs::is_regular_file(DbPath()));
  // Opening made the file, but the failed query wrote nothing into it, so it stays at zero bytes.
  EXPECT_EQ(fs::file_size(DbPath()), 0U);
}

TEST_F(TestDbTest, TheDatabaseTheBuildShipsPassesTheCheck) {
  ASSERT_TRUE(fs::is_regular_file(CREEL_TEST_SAVE_DATA_DB));
  // copy_file does not create missing parent directories. Working on a copy keeps the source file
  // out of the engine's reach.
  fs::create_directories(fs::path(DbPath()).parent_path());
  fs::copy_file(CREEL_TEST_SAVE_DATA_DB, DbPath());
  const auto lines = FirstFrame();
  EXPECT_EQ(Texts(lines, ConsoleLevel::Info), kFiveLines);
  EXPECT_TRUE(Texts(lines, ConsoleLevel::Error).empty());

  SqlDbCommand mapper(DbPath());
  for (int id = 1; id <= 4; ++id) {
    const auto record = mapper.SelectById<CharacterData>(id);
    // Must stop the test here, as reading through an empty optional is undefined.
    ASSERT_TRUE(record.has_value()) << id;
    EXPECT_TRUE(record->Name.has_value() && !record->Name->empty());
    EXPECT_GT(record->Weight, 0.0);
  }
  // With ids 1 to 4 found above, this sets the upper end: there is no row five.
  EXPECT_FALSE(mapper.SelectById<CharacterData>(5).has_value());
}

}  // namespace
}  // namespace creel
