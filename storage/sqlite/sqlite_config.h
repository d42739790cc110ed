// SqliteConfig: a static holder of the shipped data directory's path followed by "/", computed
// from host::Paths on the first use and never changed afterwards.
// Threads: any thread (the first use initialises it once, safely).
#pragma once

#include <string>

namespace creel {

class SqliteConfig {
 public:
  SqliteConfig() = delete;
  [[nodiscard]] static const std::string& path();
};

}  // namespace creel
