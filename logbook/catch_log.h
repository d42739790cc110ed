// The catch log "FishRecord.ini" read as a whole: every stored record, and appending many records
// in one save. (Correcting and removing a record: catch_edit.h and catch_trash.h.)
//
// A record is a section "record" + N, N written in decimal without leading zeros, 1 <= N <= the
// largest 32-bit number; its keys Name, Date, Weight and, only when the catch has one, Note, in
// that order (a missing key reads as the empty text).
// Other sections (the counter "rawdata", sections past the number range, "record007") are not
// records. A number under the counter that has no section is a gap, not a catch.
//
// Ownership: the functions own nothing past their call; a CatchLog owns its texts.
// Threads: any thread, one call per file at a time within a process (the INI store locks the file
// between processes for the length of each call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace creel {
class INIParser;
}  // namespace creel

namespace creel::logbook {

// The longest note a catch may carry, in characters (Unicode code points).
inline constexpr std::size_t kMaxNoteCharacters = 1000;

struct Catch {
  std::int32_t number = 0;
  std::string name;
  std::string date;
  std::string weight;
  std::string note{};  // "Note"; empty when the record has none

  friend bool operator==(const Catch&, const Catch&) = default;
};

// A catch to be added: what a person or an imported file gives, without a number.
struct NewCatch {
  std::string name;
  std::string date;
  std::string weight;
  std::string note{};  // written as "Note" after "Weight" only when not empty

  friend bool operator==(const NewCatch&, const NewCatch&) = default;
};

// Every record, in ascending record number.
using CatchLog = std::vector<Catch>;

// A catch's text that cannot be stored as it is: the field and why, for the screen to say so. Is
// a std::invalid_argument (what() is a plain English sentence naming both).
class CatchTextRefused : public std::invalid_argument {
 public:
  enum class Field { kName, kDate, kWeight, kNote };
  enum class Reason {
    kEmpty,      // an empty name (AddCatch, EditCatch)
    kLineBreak,  // a "\n" or "\r" anywhere: a record's values are single lines
    kTooLong,    // a note over kMaxNoteCharacters
  };
  CatchTextRefused(Field field, Reason reason);
  [[nodiscard]] Field field() const noexcept { return field_; }
  [[nodiscard]] Reason reason() const noexcept { return reason_; }

 private:
  Field field_;
  Reason reason_;
};

// Thrown by AppendCatches when the new records would need numbers past the 32-bit range.
class NumbersExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The number of characters (UTF-8 code points) of a text.
[[nodiscard]] std::size_t CharacterCount(std::string_view text) noexcept;
// Throws CatchTextRefused when a note holds a line break or is over kMaxNoteCharacters.
void CheckNote(std::string_view note);

// The record number of a section name ("record42" -> 42), or 0 when it names no record: the
// store's numbered-name rule (SectionNumber) with the prefix "record", N at most 2^31 - 1.
[[nodiscard]] std::int32_t RecordNumberOf(std::string_view section) noexcept;

// Every record of the log file at `file` (its note too). A missing file is an empty log and is not
// created. Failures of the INI store (locked past its wait, not a regular file, over its size
// limit) are thrown as they come (std::system_error).
[[nodiscard]] CatchLog ReadCatchLog(const std::string& file);

// The highest number a new record must come after, in a store opened on a log file: the counter
// "[rawdata] count" (a missing, unreadable or negative one counts as 0) or the highest record
// section, whichever is larger. Walks the section names without copying them.
[[nodiscard]] std::int64_t HighestRecordNumber(INIParser& ini);

// The number the next record gets: past the counter "[rawdata] count" and past every record
// (the same rule as a catch saved from the add panel).
[[nodiscard]] std::int64_t NextRecordNumber(const std::string& file);

// Appends the catches as new records after the highest stored number (and the counter), in the
// given order, and sets the counter to the last one, in one save of the INI store: the file
// holds all of them or, when anything fails, is left as it was. Each record gets Name, Date and
// Weight, then Note when its note is not empty. Returns the first new number. Throws
// NumbersExhausted, std::invalid_argument for a text the store cannot hold (a line break) or a
// note over kMaxNoteCharacters (CatchTextRefused), and the store's
// std::system_error, in each case with the file unchanged. Nothing to add: no
// write at all.
std::int32_t AppendCatches(const std::string& file, const std::vector<NewCatch>& catches);

}  // namespace creel::logbook
