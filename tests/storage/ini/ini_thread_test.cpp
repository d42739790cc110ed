#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "tests/storage/ini/ini_test_access.h"

namespace creel {
namespace {

// The store's lock serialises threads that share one store.
TEST(IniThreads, ConcurrentWritesAndReadsOnOneStore) {
  INIParser ini;
  INIParserTestAccess::Initialize(ini, "[shared]\nn=0\n", true);  // every change flushes
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ini, t] {
      const std::string section = "t" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        ini.WriteValue(section, "k" + std::to_string(i), i);
        (void)ini.ReadValue("shared", "n", 0);
        if (i % 50 == 0) ini.KeyDelete(section, "k" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  INIParser again;
  again.OpenFromString(*ini.ToString());
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(again.ReadValue("t" + std::to_string(t), "k" + std::to_string(i), -1),
                i % 50 == 0 ? -1 : i);
    }
  }
}

}  // namespace
}  // namespace creel
