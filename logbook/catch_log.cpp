/*
 * Loads every record of a log file, works out the next free record number and appends a batch of
 * records in one save. No state is kept between calls: each function that takes a path opens its
 * own store on it, and an append reaches the file only at its final Close. Numbering looks at both
 * the stored counter and the record sections, so new records come after whichever is higher.
 */
#include "logbook/catch_log.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "storage/ini/ini_parser.h"
#include "storage/ini/ini_text.h"

namespace creel::logbook {
namespace {

constexpr std::string_view kPrefix = "record";
constexpr std::int64_t kLargestNumber = std::numeric_limits<std::int32_t>::max();

// Looks at the path itself, not through a symbolic link, so a link whose target is missing counts
// as existing and goes on to the store.
bool Exists(const std::string& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

std::string FieldWord(CatchTextRefused::Field field) {
  switch (field) {
    case CatchTextRefused::Field::kName:
      return "name";
    case CatchTextRefused::Field::kDate:
      return "date";
    case CatchTextRefused::Field::kWeight:
      return "weight";
    case CatchTextRefused::Field::kNote:
      return "note";
  }
  return "text";
}

std::string RefusalText(CatchTextRefused::Field field, CatchTextRefused::Reason reason) {
  const std::string what = "the catch's " + FieldWord(field);
  switch (reason) {
    case CatchTextRefused::Reason::kEmpty:
      return what + " must not be empty";
    case CatchTextRefused::Reason::kLineBreak:
      return what + " must be one line (it holds a line break)";
    case CatchTextRefused::Reason::kTooLong:
      return what + " is longer than " + std::to_string(kMaxNoteCharacters) + " characters";
  }
  return what + " cannot be stored";
}

}  // namespace

CatchTextRefused::CatchTextRefused(Field field, Reason reason)
    : std::invalid_argument(RefusalText(field, reason)), field_(field), reason_(reason) {}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): of the pair 0xC3 0xA9 only
// the first counts, giving 1.
std::size_t CharacterCount(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A note of exactly kMaxNoteCharacters passes. The line break is tested first, so a note that
// fails both tests is reported as kLineBreak.
void CheckNote(std::string_view note) {
  if (note.find_first_of("\r\n") != std::string_view::npos) {
    throw CatchTextRefused(CatchTextRefused::Field::kNote, CatchTextRefused::Reason::kLineBreak);
  }
  if (CharacterCount(note) > kMaxNoteCharacters) {
    throw CatchTextRefused(CatchTextRefused::Field::kNote, CatchTextRefused::Reason::kTooLong);
  }
}

std::int64_t HighestRecordNumber(INIParser& ini) {
  std::int64_t last = ini.ReadValue("rawdata", "count", std::int64_t{0});
  // A stored count of -5 becomes 0. The result stays 64-bit so that callers can add 1 to the
  // largest number without overflow.
  last = std::clamp<std::int64_t>(last, 0, kLargestNumber);
  // The same numbers RecordNumberOf reads.
  const auto highest = static_cast<std::int64_t>(
      ini.HighestSectionNumber(kPrefix, static_cast<std::uint64_t>(kLargestNumber)));
  return std::max(last, highest);
}

std::int32_t RecordNumberOf(std::string_view section) noexcept {
  return static_cast<std::int32_t>(
      SectionNumber(section, kPrefix, static_cast<std::uint64_t>(kLargestNumber)));
}

CatchLog ReadCatchLog(const std::string& file) {
  CatchLog log;
  if (!Exists(file)) return log;
  INIParser ini;
  ini.Open(file);
  const std::vector<std::string> sections = ini.SectionNames();
  log.reserve(sections.size());
  for (const std::string& section : sections) {
    const std::int32_t number = RecordNumberOf(section);
    if (number == 0) continue;
    log.push_back(Catch{number, ini.ReadValue(section, "Name", ""),
                        ini.ReadValue(section, "Date", ""), ini.ReadValue(section, "Weight", ""),
                        ini.ReadValue(section, "Note", "")});
  }
  ini.Close();  // nothing was written: closing writes nothing
  const auto byNumber = [](const Catch& a, const Catch& b) { return a.number < b.number; };
  // Sorts only when the sections were not already in ascending number, the order CatchSearch
  // relies on.
  if (!std::is_sorted(log.begin(), log.end(), byNumber))
    std::sort(log.begin(), log.end(), byNumber);
  return log;
}

std::int64_t NextRecordNumber(const std::string& file) {
  if (!Exists(file)) return 1;
  INIParser ini;
  ini.Open(file);
  const std::int64_t next = HighestRecordNumber(ini) + 1;
  ini.Close();
  return next;
}

std::int32_t AppendCatches(const std::string& file, const std::vector<NewCatch>& catches) {
  // Runs before the store is opened, so one refused note stops the whole batch.
  for (const NewCatch& entry : catches) CheckNote(entry.note);
  INIParser ini;
  ini.Open(file);
  const std::int64_t first = HighestRecordNumber(ini) + 1;
  if (catches.empty()) {
    ini.Close();
    // In a full log first is one past the 32-bit range; the cap keeps the cast in range.
    return static_cast<std::int32_t>(std::min(first, kLargestNumber));
  }
  // Tests the last number needed: with first = 2147483646, three catches would end at 2147483648,
  // so this throws and reports 2 free numbers.
  if (first + static_cast<std::int64_t>(catches.size()) - 1 > kLargestNumber) {
    throw NumbersExhausted("the catch log has only " + std::to_string(kLargestNumber - first + 1) +
                           " free record numbers left, " + std::to_string(catches.size()) +
                           " are needed");
  }
  // Every write goes to the store's cache; the file changes only at Close, in one replace. A
  // write that throws leaves the store unflushed, and its destruction writes nothing.
  std::int64_t number = first;
  for (const NewCatch& entry : catches) {
    const std::string section = std::string(kPrefix) + std::to_string(number);
    ini.WriteValue(section, "Name", entry.name);
    ini.WriteValue(section, "Date", entry.date);
    ini.WriteValue(section, "Weight", entry.weight);
    // A note that is empty once trimmed gets no key and reads back as empty; the other three keys
    // are written even when empty.
    if (!ini_detail::Trim(entry.note).empty()) ini.WriteValue(section, "Note", entry.note);
    ++number;
  }
  // The loop leaves number one past the last record: two catches from 13 become 13 and 14, number
  // ends at 15 and the counter gets 14.
  ini.WriteValue("rawdata", "count", static_cast<std::int32_t>(number - 1));
  ini.Close();
  return static_cast<std::int32_t>(first);
}

}  // namespace creel::logbook
