// Keeping the catch log "FishRecord.ini" by hand: adding one catch with its own date and note,
// correcting a stored record in place, and the newest records for the list.
//
// Every change is one atomic save of the INI store under its lock between processes (see
// storage/ini/ini_parser.h): the file is either as it was or as changed, never in between.
// AddCatch saves exactly as the add panel's plain save does (the next number past the counter
// and every record, then the counter; the store appends the new section at the end), plus the
// key "Note" after "Weight" when the note is not empty. EditCatch rewrites only the key lines of
// that one record: every other byte of the file stays as it is, the counter included.
//
// Texts: a record's values are single lines stored verbatim (the store trims them when it reads
// them back). A value with a line break is refused (CatchTextRefused, kLineBreak), never joined,
// so what is stored is what the person typed; a note longer than kMaxNoteCharacters is refused
// (kTooLong); AddCatch and EditCatch refuse an empty name (kEmpty).
//
// Ownership: the functions own nothing past their call. Threads: any thread; the store's lock
// serialises processes, and the calls of one process on one file must not overlap (as for
// every caller of the store).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "logbook/catch_log.h"

namespace creel {
class INIParser;
}  // namespace creel

namespace creel::logbook {

// Thrown by EditCatch and RemoveCatch (catch_trash.h) when the stored record is no longer what
// the caller saw: another window changed or removed it since. Nothing was written.
class CatchConflict : public std::runtime_error {
 public:
  enum class Kind {
    kChanged,  // the record is there with other values
    kGone,     // there is no such record any more
  };
  CatchConflict(Kind kind, std::int32_t number);
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::int32_t number() const noexcept { return number_; }

 private:
  Kind kind_;
  std::int32_t number_;
};

// Thrown by AddCatch when the record numbers are used up (the counter is at the largest 32-bit
// number). Nothing was written.
using NoFreeRecordNumber = NumbersExhausted;

// Checks a catch's texts as AddCatch and EditCatch do (empty name, line breaks, the note's
// length); throws CatchTextRefused for the first that fails, in the order name, date, weight,
// note.
void CheckCatchText(const NewCatch& entry);

// Saves `entry` as a new record after the highest stored number (and the counter), then sets the
// counter to it, in one save. `entry.date` is the caller's text (the culture's short date of the
// chosen day, as the add panel writes today's). Returns the new record as stored (with its
// number). Throws CatchTextRefused, NoFreeRecordNumber or the store's std::system_error (locked
// past its wait, not a regular file, over its size limit, cannot write), always with the file
// unchanged. A missing file is created, as the plain save does.
Catch AddCatch(const std::string& file, const NewCatch& entry);

// Rewrites record `seen.number` with the texts of `now`, in place: same section, same number,
// the counter untouched, every other byte of the file unchanged. Its Name, Date and Weight lines
// get the new values (a key the record lacked is added after its last line only when its new
// value is not empty); the Note line gets the new note, is added after the record's last line
// when the record had none, and goes when the new note is empty.
//
// `seen` is the record as the caller read it (ReadCatchLog, NewestCatches, ...) when its page
// opened. When the stored record's Name, Date, Weight or Note differ from it, or the record is
// gone, nothing is written and CatchConflict is thrown: two windows never overwrite each other.
// An edit that changes nothing writes nothing. Returns the record as stored now. Throws also
// CatchTextRefused and the store's std::system_error, with the file unchanged.
Catch EditCatch(const std::string& file, const Catch& seen, const NewCatch& now);

// The newest `most` stored records, newest first, from a store opened on a log file: record
// numbers from the counter "[rawdata] count" (read as a 32-bit integer, default 0) downwards,
// passing over numbers whose section is gone (a removed catch). A record present with a key
// missing gives that key as the empty text. For a log without gaps this is exactly the records
// count, count - 1, ... down to count - most + 1 (or 1), as the list has always shown; records
// numbered above the counter are not shown, as before. Reads only: the store is not changed.
[[nodiscard]] std::vector<Catch> NewestCatches(INIParser& ini, std::int32_t most);
// The same from the file at `file`; a missing file gives no records and is not created.
[[nodiscard]] std::vector<Catch> NewestCatches(const std::string& file, std::int32_t most);

}  // namespace creel::logbook
