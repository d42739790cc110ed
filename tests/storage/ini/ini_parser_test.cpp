#include "storage/ini/ini_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace creel {
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniSmoke, WritesCountIntoEmptyFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("ini_smoke_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "FishRecord.ini").string();
  INIParser ini;
  ini.Open(file);
  EXPECT_EQ(ini.ReadValue("rawdata", "count", 0), 0);
  ini.WriteValue("rawdata", "count", 1);
  ini.Close();
  EXPECT_EQ(ReadBytes(file), "\n[rawdata]\ncount=1\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace creel
