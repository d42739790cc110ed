// Any text as a connection text: parsing either gives a value or throws SqliteError, never
// crashes or hangs. Any path built into a connection text parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/sqlite/sqlite_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace ct = creel::sqlite::ConnectionText;
  try {
    (void)ct::ParseDataSource(text);
  } catch (const creel::sqlite::SqliteError&) {
  }
  if (!text.empty()) {
    const std::string built = ct::Build(text);
    if (ct::ParseDataSource(built) != text) std::abort();
  }
  return 0;
}
