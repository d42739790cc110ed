// Helpers for the catch log tests (and the screens' and the window's): writing and reading whole
// files, the text of a catch log with many records made directly (as an import would have saved
// them), and a fixture with a save folder of its own. Threads: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "logbook/catch_edit.h"
#include "logbook/catch_log.h"
#include "tests/support/temp_dir.h"

namespace creel::testing {

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A catch log of `count` records: record N is named `name` and N ("fish N"), weighs "N.5", dated
// 2024/1/1.
inline std::string LogText(std::size_t count, const std::string& name = "fish ") {
  std::string text = "[rawdata]\ncount=" + std::to_string(count) + "\n";
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    text += "[record" + number + "]\nName=" + name + number + "\nDate=2024/1/1\nWeight=" + number +
            ".5\n";
  }
  return text;
}

// A test's own save folder: the catch log and the trash beside it (made once written), and the
// records saved one by one as the add panel saves them. Ownership: the fixture owns the folder.
class LogFolderTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string File() const { return dir_.File("FishRecord.ini"); }
  [[nodiscard]] std::string Trash() const { return dir_.File("FishTrash.ini"); }
  // `n` catches saved one by one: catch i is "fish i", dated 2024/1/(i % 28 + 1), weighing "i.5".
  void Saved(int n) const {
    for (int i = 1; i <= n; ++i) {
      logbook::AddCatch(File(), {"fish " + std::to_string(i),
                                 "2024/1/" + std::to_string(i % 28 + 1), std::to_string(i) + ".5"});
    }
  }
  // The stored record of that number, if the log holds one.
  [[nodiscard]] std::optional<logbook::Catch> Find(std::int32_t number) const {
    for (const logbook::Catch& record : logbook::ReadCatchLog(File())) {
      if (record.number == number) return record;
    }
    return std::nullopt;
  }
  // The stored record of that number; a test failure (and an empty record) without one.
  [[nodiscard]] logbook::Catch Record(std::int32_t number) const {
    const auto record = Find(number);
    if (!record) ADD_FAILURE() << "no record " << number;
    return record.value_or(logbook::Catch{});
  }

  TempDir dir_;
};

}  // namespace creel::testing
