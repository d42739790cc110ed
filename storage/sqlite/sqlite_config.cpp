/*
 * Serves one cached directory prefix by reference.
 */
#include "storage/sqlite/sqlite_config.h"

#include "host/platform.h"

namespace creel {

const std::string& SqliteConfig::path() {
  // If this initialiser throws, the next call retries.
  static const std::string value = host::Paths::ShippedData() + "/";
  return value;
}

}  // namespace creel
