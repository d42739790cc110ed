// Where the program keeps its data: $XDG_DATA_HOME/creel, else ~/.local/share/creel, created when
// missing; the shipped data of a build-tree run is the build tree's data/ folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/creel_app.h"
#include "tests/support/temp_dir.h"

namespace creel::app {
namespace {

// Points DefaultDataDirs at a temporary root through the XDG_DATA_HOME and HOME variables, then
// checks the returned paths and the folders on disk. The variables belong to the whole process and
// are not put back, so each test sets those it relies on before the call.
class DataDirsTest : public ::testing::Test {
 protected:
  DataDirsTest() {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static like the application itself, which the first test creates and later ones share.
    static int argc = 1;
    static char name[] = "data_dirs_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
  creel::testing::TempDir dir{"creel-dirs"};
  // Taken from dir, which must therefore stay declared above it.
  const std::filesystem::path& root = dir.Path();
};

TEST_F(DataDirsTest, XdgDataHomeWinsAndTheFolderIsCreated) {
  setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  const DataDirs dirs = DefaultDataDirs();
  EXPECT_EQ(dirs.persistent, (root / "xdg" / "creel").string());
  EXPECT_TRUE(std::filesystem::is_directory(root / "xdg" / "creel"));
  EXPECT_EQ(dirs.shipped, CREEL_BUILD_DATA_DIR);
}

TEST_F(DataDirsTest, WithoutXdgDataHomeTheHomeFolderIsUsed) {
  const std::string home = (root / "home").string();
  setenv("HOME", home.c_str(), 1);
  for (const char* xdg : {"", "relative/dir"}) {  // unset, and a relative path (invalid)
    if (*xdg == '\0') {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", xdg, 1);
    }
    EXPECT_EQ(DefaultDataDirs().persistent, home + "/.local/share/creel") << xdg;
  }
  EXPECT_TRUE(std::filesystem::is_directory(root / "home" / ".local" / "share" / "creel"));
  // A relative value must not create folders under the working directory.
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(DataDirsTest, AnUncreatableFolderIsAClearError) {
  // A regular file as the data home: no folder can be created below it.
  const std::filesystem::path file = root / "plain-file";
  { std::ofstream(file) << "x"; }
  setenv("XDG_DATA_HOME", file.c_str(), 1);
  EXPECT_THROW((void)DefaultDataDirs(), std::runtime_error);
}

}  // namespace
}  // namespace creel::app
