/*
 * Adds, corrects and lists catch records through an INIParser opened on the log. Both writers
 * check the texts before they open the store. AddCatch then writes a new section and the counter,
 * while EditCatch compares the stored record with the one the caller saw and splices new key lines
 * into that record's block. The listing walks down from the counter and changes nothing. Returned
 * records carry trimmed values, so they equal what a later read gives and can serve as `seen` in
 * the next edit.
 */
#include "logbook/catch_edit.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "logbook/record_text.h"
#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

using detail::RecordSection;

// Held in 64 bits so that it compares with the highest number, and one can be added to that,
// without overflow.
constexpr std::int64_t kLargestNumber = std::numeric_limits<std::int32_t>::max();

// A link counts as existing even when its target is missing, since the link is not followed. A
// look-up that fails counts as absent.
bool Exists(const std::string& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

std::string ConflictText(CatchConflict::Kind kind, std::int32_t number) {
  const std::string record = "catch record " + std::to_string(number);
  return kind == CatchConflict::Kind::kGone ? record + " is no longer in the log"
                                            : record + " was changed since it was read";
}

void CheckLine(std::string_view text, CatchTextRefused::Field field) {
  if (detail::HasLineBreak(text)) {
    throw CatchTextRefused(field, CatchTextRefused::Reason::kLineBreak);
  }
}

// The values as the store gives them back after the save: trimmed.
std::string AsRead(std::string_view text) { return std::string(ini_detail::Trim(text)); }

// The number is left out: EditCatch reads the stored record by the number of the one it compares.
bool SameValues(const Catch& a, const Catch& b) {
  return a.name == b.name && a.date == b.date && a.weight == b.weight && a.note == b.note;
}

}  // namespace

CatchConflict::CatchConflict(Kind kind, std::int32_t number)
    : std::runtime_error(ConflictText(kind, number)), kind_(kind), number_(number) {}

void CheckCatchText(const NewCatch& entry) {
  if (entry.name.empty()) {
    throw CatchTextRefused(CatchTextRefused::Field::kName, CatchTextRefused::Reason::kEmpty);
  }
  CheckLine(entry.name, CatchTextRefused::Field::kName);
  CheckLine(entry.date, CatchTextRefused::Field::kDate);
  CheckLine(entry.weight, CatchTextRefused::Field::kWeight);
  CheckNote(entry.note);
}

Catch AddCatch(const std::string& file, const NewCatch& entry) {
  CheckCatchText(entry);
  INIParser ini;
  ini.Open(file);
  const std::int64_t last = HighestRecordNumber(ini);
  // With 2147483646 as the highest number, one more record fits; at 2147483647 the call stops
  // here, which keeps the cast below in range.
  if (last >= kLargestNumber) {
    throw NoFreeRecordNumber("the catch log has no free record number left");
  }
  const auto number = static_cast<std::int32_t>(last + 1);
  const std::string section = RecordSection(number);
  ini.WriteValue(section, "Name", entry.name);
  ini.WriteValue(section, "Date", entry.date);
  ini.WriteValue(section, "Weight", entry.weight);
  // A note of spaces alone gets no key. It would read back as empty, just as a missing key does.
  if (!ini_detail::Trim(entry.note).empty()) ini.WriteValue(section, "Note", entry.note);
  ini.WriteValue("rawdata", "count", number);
  ini.Close();
  return Catch{number, AsRead(entry.name), AsRead(entry.date), AsRead(entry.weight),
               AsRead(entry.note)};
}

Catch EditCatch(const std::string& file, const Catch& seen, const NewCatch& now) {
  CheckCatchText(now);
  // Tested before Open, so an edit of a missing file ends as a conflict without the store being
  // opened on it.
  if (seen.number <= 0 || !Exists(file))
    throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  INIParser ini;
  ini.Open(file);
  const std::string section = RecordSection(seen.number);
  if (!ini.IsSectionExists(section)) throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  const Catch stored = detail::ReadRecord(ini, seen.number);
  // The comparison uses the same open store that is saved below, not an earlier read, so the new
  // lines replace the very values that were compared.
  if (!SameValues(stored, seen)) throw CatchConflict(CatchConflict::Kind::kChanged, seen.number);
  const Catch after{seen.number, AsRead(now.name), AsRead(now.date), AsRead(now.weight),
                    AsRead(now.note)};
  // Only the lines whose value changes are rewritten (a value typed with spaces around it is
  // written as typed, as every save does).
  std::vector<detail::KeyChange> changes;
  const auto change = [&](std::string_view key, const std::string& before,
                          const std::string& typed) {
    // Compared as trimmed: typing " 5 kg " over a stored "5 kg" is no change, and the line keeps
    // its bytes.
    if (before == AsRead(typed)) return;
    // The view points into the caller's `now`, which outlives `changes`.
    changes.push_back({key, std::string_view(typed), !typed.empty()});
  };
  change("Name", stored.name, now.name);
  change("Date", stored.date, now.date);
  change("Weight", stored.weight, now.weight);
  // An emptied note loses its line, whereas an emptied date or weight keeps its key with an empty
  // value. Nothing is recorded when both notes are empty.
  if (after.note.empty()) {
    if (!stored.note.empty()) changes.push_back({"Note", std::nullopt, false});
  } else {
    change("Note", stored.note, now.note);
  }
  if (changes.empty()) {
    ini.Close();
    return stored;
  }
  const std::optional<detail::Block> block = detail::FindBlock(ini, section);
  if (!block) throw CatchConflict(CatchConflict::Kind::kGone, seen.number);
  // `text` and `pieces` are views, so the store's text and `edits` must stay untouched until
  // ReplaceTextAndClose has run.
  const std::string_view text = *ini.iniString();
  std::vector<detail::Edit> edits;
  edits.push_back(
      {block->first, block->second,
       detail::RewriteKeys(text.substr(block->first, block->second - block->first), changes)});
  const std::vector<std::string_view> pieces = detail::Splice(text, edits);
  ini.ReplaceTextAndClose(pieces);
  return after;
}

std::vector<Catch> NewestCatches(INIParser& ini, std::int32_t most) {
  std::vector<Catch> rows;
  const std::int32_t count = ini.ReadValue("rawdata", "count", std::int32_t{0});
  if (count <= 0 || most <= 0) return rows;
  // The smaller bound keeps a very large `most` or counter from reserving more rows than the other
  // allows.
  rows.reserve(static_cast<std::size_t>(std::min(most, count)));
  // Numbers from the counter down, a look-up each; after many gaps in a row the record
  // numbers present are gathered once instead (a log with a huge counter and few records).
  constexpr std::int32_t kGapsBeforeGathering = 256;
  std::int32_t gaps = 0;
  std::int32_t r = count;
  for (; r >= 1 && static_cast<std::int32_t>(rows.size()) < most; --r) {
    const std::string section = RecordSection(r);
    if (!ini.IsSectionExists(section)) {
      // The break skips the loop's --r, so r stays on a number just found missing and everything
      // above it has been looked at. With a counter of 1000000 and records 1 to 3, the walk stops
      // at 999744 after 257 gaps, and the gathering below finds 3, 2, 1.
      if (++gaps > kGapsBeforeGathering) break;
      continue;
    }
    gaps = 0;
    rows.push_back(detail::ReadRecord(ini, r));
  }
  // False when the walk reached 0 or filled the list, so the gathering runs just after an early
  // break.
  if (r >= 1 && static_cast<std::int32_t>(rows.size()) < most) {
    std::vector<std::int32_t> numbers;
    ini.ForEachSectionName([&](std::string_view name) {
      const std::int32_t n = RecordNumberOf(name);
      if (n >= 1 && n < r) numbers.push_back(n);
    });
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    // unique drops equal neighbours, hence the sort first; a section name met twice would
    // otherwise list its record twice.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (const std::int32_t n : numbers) {
      if (static_cast<std::int32_t>(rows.size()) >= most) break;
      rows.push_back(detail::ReadRecord(ini, n));
    }
  }
  return rows;
}

std::vector<Catch> NewestCatches(const std::string& file, std::int32_t most) {
  if (!Exists(file)) return {};
  INIParser ini;
  ini.Open(file);
  std::vector<Catch> rows = NewestCatches(ini, most);
  ini.Close();
  return rows;
}

}  // namespace creel::logbook
