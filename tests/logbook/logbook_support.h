// Helpers for the catch log tests (and the screens' and the window's): writing and reading whole
// files, and the text of a catch log with many records made directly (as an import would have
// saved them). Threads: any; nothing is shared.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace creel::testing
