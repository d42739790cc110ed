// TempDir: a fresh folder under the system's temporary directory for one test, removed with
// everything in it when the object goes. The name is unique (mkdtemp), so tests that run in
// parallel, in one process or in many, never share a folder. The object owns the folder.
// Threads: one owner; Path and File may be read from any thread.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace creel::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "creel-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    // A test may have taken the owner's rights away to provoke a failure: give them back first.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }
  [[nodiscard]] std::string File(const std::string& relative) const {
    return (path_ / relative).string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace creel::testing
