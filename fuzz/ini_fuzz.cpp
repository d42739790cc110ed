// Fuzzes the INI store: any bytes as a document, then a stream of writes, deletes and reads
// with every change flushed. Checks that re-opening the result reads back every written value
// (trimmed) and no deleted one, that flushing is idempotent, and that the number readers agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"
#include "storage/ini/ini_values.h"
#include "tests/storage/ini/ini_test_access.h"

namespace {

using creel::INIParser;
using creel::INIParserTestAccess;
namespace detail = creel::ini_detail;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "INI fuzz check failed: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

std::string PickName(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  if (!known.empty() && in.ConsumeBool()) {
    return known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
  }
  static const char* const kPool[] = {"rawdata", "count", "record1", "Name", "a", " a ", "[x",
                                      "k", "=", "鱼", "", "x]", ";c"};
  if (in.ConsumeBool()) return kPool[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPool) - 1)];
  return in.ConsumeRandomLengthString(12);
}

void CheckNumbers(const std::string& text) {
  const auto i32 = detail::ParseInt32(text);
  const auto i64 = detail::ParseInt64(text);
  const auto dbl = detail::ParseDouble(text);
  if (i32) {
    Check(i64 && *i64 == *i32, "a 32-bit integer reads the same as 64-bit");
    Check(dbl && *dbl == static_cast<double>(*i32), "a 32-bit integer reads the same as a double");
  }
  if (dbl && !std::isnan(*dbl)) {
    const std::string once = detail::FormatDouble(*dbl);
    const auto back = detail::ParseDouble(once);
    Check(back.has_value(), "a formatted double parses");
    Check(detail::FormatDouble(*back) == once, "formatting a double is stable");
  }
  if (const auto when = detail::ParseDateTime(text)) {
    if (const auto written = detail::FormatDateTime(*when)) {
      Check(detail::ParseDateTime(*written) == *when, "a formatted date-time parses back");
    }
  }
  (void)detail::ParseInt32Plain(text);
  (void)detail::DecodeHex(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string document = detail::DecodeText(in.ConsumeRandomLengthString(4096));
  CheckNumbers(document.substr(0, 64));

  INIParser a;
  INIParserTestAccess::Initialize(a, document, true);  // every change flushes
  std::vector<std::string> sections = a.SectionNames();

  // What re-opening must show: (section, key) -> trimmed value, or none for a deleted key.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> expected;
  std::map<std::string, bool> deletedSections;

  for (int op = 0; op < 24 && in.remaining_bytes() > 0; ++op) {
    const std::string section = PickName(in, sections);
    const std::string key = PickName(in, {});
    const int kind = in.ConsumeIntegralInRange(0, 9);
    std::optional<std::string> text;  // the text form of a typed write
    const std::optional<std::string> before = a.iniString();
    try {
      switch (kind) {
        case 0: {
          const std::string value = in.ConsumeRandomLengthString(24);
          a.WriteValue(section, key, value);
          text = value;
          break;
        }
        case 1: {
          const auto value = in.ConsumeIntegral<std::int64_t>();
          a.WriteValue(section, key, value);
          text = std::to_string(value);
          Check(a.ReadValue(section, key, std::int64_t{0}) == value, "an integer reads back");
          break;
        }
        case 2: {
          const double value = in.ConsumeFloatingPoint<double>();
          a.WriteValue(section, key, value);
          text = detail::FormatDouble(value);
          break;
        }
        case 3: {
          const bool value = in.ConsumeBool();
          a.WriteValue(section, key, value);
          text = value ? "1" : "0";
          Check(a.ReadValue(section, key, !value) == value, "a boolean reads back");
          break;
        }
        case 4: {
          const std::string raw = in.ConsumeRandomLengthString(8);
          const std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
          a.WriteValue(section, key, std::optional(bytes));
          text = detail::EncodeHex(bytes);
          Check(a.ReadValue(section, key, std::optional<std::vector<std::uint8_t>>()) == bytes,
                "a byte array reads back");
          break;
        }
        case 5: {
          const creel::LocalDateTime value{std::chrono::seconds{
              in.ConsumeIntegralInRange<std::int64_t>(-62135596800, 253402300799)}};
          a.WriteValue(section, key, value);
          text = *detail::FormatDateTime(value);
          Check(a.ReadValue(section, key, creel::LocalDateTime{}) == value, "a date-time reads back");
          break;
        }
        case 6:
          a.KeyDelete(section, key);
          Check(!a.IsKeyExists(section, key), "a deleted key is gone");
          expected[{section, key}] = std::nullopt;
          break;
        case 7:
          a.SectionDelete(section);
          Check(!a.IsSectionExists(section), "a deleted section is gone");
          for (auto& [where, value] : expected) {
            if (where.first == section) value = std::nullopt;
          }
          deletedSections[section] = true;
          break;
        case 8:
          a.WriteValue(section, key, std::optional<std::string>());
          text = "";
          break;
        default:
          (void)a.ReadValue(section, key, "");
          (void)a.ReadValue(section, key, 0);
          (void)a.ReadValue(section, key, 0.0);
          (void)a.ReadValue(section, key, false);
          (void)a.ReadValue(section, key, creel::LocalDateTime{});
          (void)a.ReadValue(section, key, std::optional<std::vector<std::uint8_t>>());
          break;
      }
    } catch (const std::invalid_argument&) {
      Check(a.iniString() == before, "a refused write changes nothing");
      continue;
    }
    if (text) {
      expected[{section, key}] = std::string(detail::Trim(*text));
      deletedSections[section] = false;
    }
  }

  const std::optional<std::string> result = a.iniString();
  Check(result.has_value(), "the flushed store has a text");
  Check(result->find('\r') == std::string::npos || *result == document,
        "a flushed text has line feeds only");
  Check(result->empty() || result->back() == '\n' || *result == document,
        "a flushed text ends with a line feed");

  INIParser b;
  INIParserTestAccess::Initialize(b, *result, true);
  for (const auto& [where, value] : expected) {
    if (value) {
      Check(b.ReadValue(where.first, where.second, std::optional<std::string>()) == *value,
            "a written value reads back trimmed");
    } else {
      Check(!b.IsKeyExists(where.first, where.second), "a deleted key stays deleted");
    }
  }
  for (const auto& [name, deleted] : deletedSections) {
    if (deleted) Check(!b.IsSectionExists(name), "a deleted section stays deleted");
  }

  // Nothing changed: no flush. Then one rewrite normalises the text, and a second is a no-op.
  b.KeyDelete("\n", "\n");
  Check(b.iniString() == result, "a store without changes keeps its text");
  for (const auto& [where, value] : expected) {
    if (!value) continue;
    b.WriteValue(where.first, where.second, *value);
    const std::string once = *b.iniString();
    INIParser c;
    INIParserTestAccess::Initialize(c, once, true);
    c.WriteValue(where.first, where.second, *value);
    Check(c.iniString() == once, "a second flush of the same change is a no-op");
    break;
  }
  return 0;
}
