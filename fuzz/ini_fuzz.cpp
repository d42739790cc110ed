// Fuzzes the INI store: any bytes as a document, then a stream of writes, deletes and reads
// with every change flushed. Checks that the lazy parse (headers first, keys on demand, untouched
// sections copied in spans) agrees with a whole parse line by line, that re-opening the result
// reads back every written value (trimmed) and no deleted one, that flushing is idempotent, and
// that the number readers agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Aborts instead of throwing, so a failed check inside the operation loop can't be taken for a
// refused write by its catch of std::invalid_argument, and the fuzzer sees a crash and keeps the
// input.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "INI fuzz check failed: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// With known names it takes one of them on about half the draws; the rest split between the pool
// and up to 12 free bytes. An empty list skips the first draw. The pool leans on names that
// resemble the syntax (brackets, "=", ";", outer blanks, empty), and the result may be empty too.
std::string PickName(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  if (!known.empty() && in.ConsumeBool()) {
    return known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
  }
  static const char* const kPool[] = {"rawdata", "count", "record1", "Name", "a",  " a ", "[x",
                                      "k",       "=",     "鱼",      "",     "x]", ";c"};
  if (in.ConsumeBool())
    return kPool[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPool) - 1)];
  return in.ConsumeRandomLengthString(12);
}

// A reader that rejects the text passes; only disagreement fails. The rule runs one way: what
// reads as 32-bit must read alike as 64-bit and as a double, but not the reverse.
void CheckNumbers(const std::string& text) {
  const auto i32 = detail::ParseInt32(text);
  const auto i64 = detail::ParseInt64(text);
  const auto dbl = detail::ParseDouble(text);
  if (i32) {
    Check(i64 && *i64 == *i32, "a 32-bit integer reads the same as 64-bit");
    Check(dbl && *dbl == static_cast<double>(*i32), "a 32-bit integer reads the same as a double");
  }
  // Compares texts, not values: formatting may round, as long as its output parses and formats to
  // the same text again.
  if (dbl && !std::isnan(*dbl)) {
    const std::string once = detail::FormatDouble(*dbl);
    const auto back = detail::ParseDouble(once);
    Check(back.has_value(), "a formatted double parses");
    Check(detail::FormatDouble(*back) == once, "formatting a double is stable");
  }
  // A date-time that FormatDateTime can't write is skipped. One that it writes must parse, since
  // an empty result never equals *when.
  if (const auto when = detail::ParseDateTime(text)) {
    if (const auto written = detail::FormatDateTime(*when)) {
      Check(detail::ParseDateTime(*written) == *when, "a formatted date-time parses back");
    }
  }
  (void)detail::ParseInt32Plain(text);
  // NotHexadecimal is the one failure expected here; another exception would leave the function
  // and end the run.
  try {
    (void)detail::DecodeByteArray(text);
  } catch (const detail::NotHexadecimal&) {
  }
}

// The section index: every listed section is listed once and found by its name, and the highest
// numbered section is the one a walk over the names finds.
void CheckSectionIndex(const INIParser& ini) {
  const std::vector<std::string> names = ini.SectionNames();
  Check(std::set<std::string>(names.begin(), names.end()).size() == names.size(),
        "no section is listed twice");
  for (const std::string& name : names) {
    Check(ini.IsSectionExists(name), "a listed section is found by its name");
  }
  for (const std::string_view prefix : {"record", "a", ""}) {
    std::uint64_t highest = 0;
    for (const std::string& name : names) {
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
      const std::string_view digits = std::string_view(name).substr(prefix.size());
      // Digits count only without a leading zero and up to 19 long: "record12" gives 12,
      // "record012" is passed over. Nineteen nines still fit in 64 unsigned bits, so stoull can't
      // overflow.
      if ((digits.size() > 1 && digits[0] == '0') || digits.size() > 19 ||
          digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      highest = std::max<std::uint64_t>(highest, std::stoull(std::string(digits)));
    }
    // With no numbered section, highest stays 0, so the index must answer 0 as well; a lone
    // "record0" gives the same answer.
    Check(ini.HighestSectionNumber(prefix, std::numeric_limits<std::uint64_t>::max()) == highest,
          "the highest numbered section is the one a walk over the names finds");
  }
}

}  // namespace

// Runs many times in one process, so the stores and the expectations are locals and no input sees
// another's state. The document comes first, then up to 24 operations go to four stores that
// differ in when they parse and flush, and last the texts are compared and re-opened.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string document = detail::DecodeText(in.ConsumeRandomLengthString(4096));
  CheckNumbers(document.substr(0, 64));

  INIParser a;  // every change flushes
  INIParserTestAccess::Initialize(a, document, true);
  INIParser x;  // one flush at the end, through the parse-order shortcut
  INIParserTestAccess::Initialize(x, document, false);
  INIParser y;  // one flush at the end, with a look-up for every line
  INIParserTestAccess::Initialize(y, document, false);
  INIParserTestAccess::ForgetParsedText(y);
  INIParser z;  // the same as x, with every section parsed at once, line by line
  INIParserTestAccess::Initialize(z, document, false);
  INIParserTestAccess::ParseWhole(z);
  // Taken once, before the operations: a section that a later write creates isn't added, though
  // the pool can name it again.
  std::vector<std::string> sections = a.SectionNames();
  Check(x.SectionNames() == z.SectionNames(),
        "the header index finds the sections a whole parse does");
  CheckSectionIndex(x);
  CheckSectionIndex(z);

  // What re-opening must show: (section, key) -> trimmed value, or none for a deleted key.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> expected;
  // True while the last change to the section was its delete, false once a later write brought it
  // back. Untouched sections have no entry and aren't checked.
  std::map<std::string, bool> deletedSections;

  for (int op = 0; op < 24 && in.remaining_bytes() > 0; ++op) {
    const std::string section = PickName(in, sections);
    const std::string key = PickName(in, {});
    const int kind = in.ConsumeIntegralInRange(0, 9);
    std::optional<std::string> text;  // the text form of a typed write
    const std::optional<std::string> before = a.iniString();
    // The operation's argument, drawn once and applied to the three stores.
    const std::string raw = in.ConsumeRandomLengthString(24);
    const auto number = in.ConsumeIntegral<std::int64_t>();
    const double real = in.ConsumeFloatingPoint<double>();
    const bool flag = in.ConsumeBool();
    const std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
    // Case 5 dereferences the result of FormatDateTime untested, so this range must stay within
    // what that function can write.
    const creel::LocalDateTime when{
        std::chrono::seconds{in.ConsumeIntegralInRange<std::int64_t>(-62135596800, 253402300799)}};
    bool refused = false;
    for (INIParser* store : {&a, &x, &y, &z}) {
      INIParser& ini = *store;
      try {
        switch (kind) {
          case 0:
            ini.WriteValue(section, key, raw);
            text = raw;
            break;
          case 1:
            ini.WriteValue(section, key, number);
            text = std::to_string(number);
            Check(ini.ReadValue(section, key, std::int64_t{0}) == number, "an integer reads back");
            break;
          case 2:
            // A double isn't read back here; its text goes into expected and is compared after
            // re-opening.
            ini.WriteValue(section, key, real);
            text = detail::FormatDouble(real);
            break;
          case 3:
            ini.WriteValue(section, key, flag);
            text = flag ? "1" : "0";
            // The fallback is the opposite of flag, so a missing key can't pass for a stored one.
            Check(ini.ReadValue(section, key, !flag) == flag, "a boolean reads back");
            break;
          case 4:
            ini.WriteValue(section, key, std::optional(bytes));
            text = *detail::EncodeByteArray(bytes);
            Check(ini.ReadValue(section, key, std::optional<std::vector<std::uint8_t>>()) == bytes,
                  "a byte array reads back");
            break;
          case 5:
            ini.WriteValue(section, key, when);
            text = *detail::FormatDateTime(when);
            Check(ini.ReadValue(section, key, creel::LocalDateTime{}) == when,
                  "a date-time reads back");
            break;
          case 6:
            ini.KeyDelete(section, key);
            Check(!ini.IsKeyExists(section, key), "a deleted key is gone");
            break;
          case 7:
            ini.SectionDelete(section);
            Check(!ini.IsSectionExists(section), "a deleted section is gone");
            break;
          case 8:
            // Writing no value leaves the key in place with an empty text, so expected gets "" and
            // not the empty optional that marks a delete.
            ini.WriteValue(section, key, std::optional<std::string>());
            text = "";
            break;
          // Kind 9 only: reads the key as every type, whatever its text holds. The results are
          // dropped, as the point is that no reader fails; text stays empty, so expected doesn't
          // change.
          default:
            (void)ini.ReadValue(section, key, "");
            (void)ini.ReadValue(section, key, 0);
            (void)ini.ReadValue(section, key, 0.0);
            (void)ini.ReadValue(section, key, false);
            (void)ini.ReadValue(section, key, creel::LocalDateTime{});
            (void)ini.ReadValue(section, key, std::optional<std::vector<std::uint8_t>>());
            break;
        }
      } catch (const std::invalid_argument&) {
        // Only a flushes on each change, so only its text can be compared with the one taken
        // before the operation.
        Check(store != &a || a.iniString() == before, "a refused write changes nothing");
        refused = true;
      }
    }
    // One store's refusal is enough to leave expected alone, even if text was already set by
    // another.
    if (refused) continue;
    if (kind == 9) {
      Check(x.ReadValue(section, key, std::optional<std::string>()) ==
                z.ReadValue(section, key, std::optional<std::string>()),
            "keys parsed on demand read as a whole parse's");
    }
    if (kind == 6) expected[{section, key}] = std::nullopt;
    // Keys written earlier become deleted ones. Write s/a, delete s, write s/b: a must stay gone,
    // b must read back, and s is no longer expected to be missing.
    if (kind == 7) {
      for (auto& [where, value] : expected) {
        if (where.first == section) value = std::nullopt;
      }
      deletedSections[section] = true;
    }
    if (text) {
      // Trimmed because outer blanks don't survive re-opening, though the store was given the raw
      // text.
      expected[{section, key}] = std::string(detail::Trim(*text));
      deletedSections[section] = false;
    }
  }

  // The shortcut and the look-ups merge alike.
  const std::optional<std::string> batched = INIParserTestAccess::Flush(x);
  Check(batched == INIParserTestAccess::Flush(y), "both flush paths give the same text");
  Check(batched == INIParserTestAccess::Flush(z), "a lazy and a whole parse flush alike");

  const std::optional<std::string> result = a.iniString();
  Check(result.has_value(), "the flushed store has a text");
  // The exception is for a store that no operation changed: it keeps the document as it was,
  // carriage returns and a missing last line feed included.
  Check(result->find('\r') == std::string::npos || *result == document,
        "a flushed text has line feeds only");
  Check(result->empty() || result->back() == '\n' || *result == document,
        "a flushed text ends with a line feed");

  for (const std::optional<std::string>* flushed : {&result, &batched}) {
    INIParser reopened;
    reopened.OpenFromString(**flushed);
    CheckSectionIndex(reopened);
    for (const auto& [where, value] : expected) {
      if (value) {
        // The fallback is none, so a lost key fails even where the expected value is empty.
        Check(reopened.ReadValue(where.first, where.second, std::optional<std::string>()) == *value,
              "a written value reads back trimmed");
      } else {
        Check(!reopened.IsKeyExists(where.first, where.second), "a deleted key stays deleted");
      }
    }
    for (const auto& [name, deleted] : deletedSections) {
      if (deleted) Check(!reopened.IsSectionExists(name), "a deleted section stays deleted");
    }
  }

  INIParser b;
  INIParserTestAccess::Initialize(b, *result, true);

  // Nothing changed: no flush. Then one rewrite normalises the text, and a second is a no-op.
  b.KeyDelete("\n", "\n");
  // The delete above names a key with a line feed, which no line of the text can hold, so it finds
  // nothing to remove.
  Check(b.iniString() == result, "a store without changes keeps its text");
  // Uses the first written key in map order and stops at the break; when nothing was written,
  // there is nothing to test.
  for (const auto& [where, value] : expected) {
    if (!value) continue;
    b.WriteValue(where.first, where.second, *value);
    const std::string once = *b.iniString();
    // A fresh store, opened from the rewritten text, so the second write can't lean on what b
    // still holds in memory.
    INIParser c;
    INIParserTestAccess::Initialize(c, once, true);
    c.WriteValue(where.first, where.second, *value);
    Check(c.iniString() == once, "a second flush of the same change is a no-op");
    break;
  }
  return 0;
}
