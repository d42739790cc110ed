// The trash of the catch log: "FishTrash.ini" beside "FishRecord.ini". Removing a catch moves its
// record there; restoring puts it back under its own number, byte for byte.
//
// The trash is an INI document (the store's syntax, lock and limits). Each removed record is a
// section named as in the log ("record" + N), in the order of removal (the newest last), with
//   Name, Date, Weight, Note  the record's values as they read (Note only when it has one),
//   Removed                   when it was removed (local time, the store's date-time form),
//   State                     "removed", or "restoring" while a restore is under way,
//   Before                    the section that followed it in the log ("" when it was the last),
//   Text                      the record's exact bytes in the log, escaped onto one line
//                             ("\\" "\n" "\r" "\t" as \\ \n \r \t, other control bytes and a
//                             space at either end as \xHH).
// A record's bytes run from the blank lines before its header to the blank lines before the next
// header (or the end of the file), so taking them out leaves the log as the add panel would have
// written it without that record, and putting them back where they were gives the same bytes.
//
// Crash safety: nothing is ever in neither file. A removal writes the trash first, then the log
// (a crash between leaves the catch in both, its trash entry saying "removed"); a restore marks
// the entry "restoring", writes the log, then drops the entry (a crash leaves it in the trash
// marked, or in both). RecoverTrash, called at start, finishes whatever the entries say: the
// person's last request, never a guess. Each step is one atomic save; both files' locks are held
// for the whole operation (the log's first, then the trash's, in every operation), so another
// process never sees or makes a half-done step.
//
// Record numbers are never reused: a removal never lowers the counter (it raises one that is
// below the removed number), and a restored record keeps its number.
//
// Failures: the store's std::system_error for either file (locked past the wait, a FIFO, folder
// or other non-regular file, over the size limit, cannot write); TrashEntryDamaged for an entry
// whose text is not one record of that number; CatchConflict (catch_edit.h) for a record that is
// no longer what the caller saw. In every case nothing has been written, or only steps after
// which both files are consistent (see Crash safety) and the operation may be retried.
//
// Ownership: the functions own nothing past their call. Threads: any thread; one call per log at
// a time within a process (the store's lock serialises processes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logbook/catch_log.h"
#include "storage/ini/ini_parser.h"

namespace creel::logbook {

// The trash file beside the log file `logFile`: its folder followed by "/FishTrash.ini".
[[nodiscard]] std::string TrashFileFor(const std::string& logFile);

struct TrashEntry {
  Catch record;             // as it read in the log, with its number
  LocalDateTime removed{};  // when it was removed
  bool restoring = false;   // a restore was under way (RecoverTrash finishes it)
};

// A trash entry that cannot be put back: its text is missing, does not decode, or holds anything
// but the one record of its number. Nothing was written.
class TrashEntryDamaged : public std::runtime_error {
 public:
  explicit TrashEntryDamaged(std::int32_t number);
  [[nodiscard]] std::int32_t number() const noexcept { return number_; }

 private:
  std::int32_t number_;
};

// The trash has no entry for that record number (already restored, or the trash was emptied).
class NotInTrash : public std::runtime_error {
 public:
  explicit NotInTrash(std::int32_t number);
  [[nodiscard]] std::int32_t number() const noexcept { return number_; }

 private:
  std::int32_t number_;
};

// Moves record `seen.number` from the log at `logFile` into its trash, dated `removedAt` (the
// caller's local time, for the trash list). `seen` is the record as the caller read it: when the
// stored one differs (Name, Date, Weight or Note) or is gone, CatchConflict and nothing written.
// An earlier entry of the same number in the trash (a removal that a crash left in both files)
// is replaced. Returns the entry as stored.
TrashEntry RemoveCatch(const std::string& logFile, const Catch& seen, LocalDateTime removedAt);
// The same, dated with the current local time.
TrashEntry RemoveCatch(const std::string& logFile, const Catch& seen);

// Puts the trash entry of record `number` back into the log at `logFile`, under its own number,
// at the place it had (before the section that followed it, when that is still there; else before
// the first record numbered above it; else at the end), then drops the entry. An undo right after
// RemoveCatch gives the log file byte for byte as it was. When the log already holds that record
// (a crash after the log's step), only the entry goes. The counter is not changed unless it is
// below the number (a log that lost it since): then it is raised to it, so the record is listed.
// Returns the record as restored. Throws NotInTrash, TrashEntryDamaged or the store's errors.
Catch RestoreCatch(const std::string& logFile, std::int32_t number);

// Every trash entry, newest removal first (the order of the trash file, reversed). A missing
// trash is empty and is not created. An entry whose "Removed" does not read is listed with the
// default time, so that nothing removed is hidden; sections that are not "record" + N are left
// out (and left in the file).
[[nodiscard]] std::vector<TrashEntry> ReadTrash(const std::string& logFile);

// Empties the trash for good, after finishing what RecoverTrash would (so an entry being
// restored is restored first, never thrown away). Gives how many entries went.
std::size_t EmptyTrash(const std::string& logFile);

// What RecoverTrash did.
struct TrashRecovery {
  std::size_t removalsFinished = 0;  // records taken out of the log (removed, still in the log)
  std::size_t restoresFinished = 0;  // records put back or found back in the log, entries dropped
  std::size_t leftInBoth = 0;        // in both, with the log's record changed since: both kept
  std::size_t damaged = 0;           // entries whose text cannot be put back: left as they are
};

// Finishes removals and restores that a crash or kill left half done, as each entry says: an
// entry "removed" whose record is still in the log, unchanged, has it taken out of the log; one
// "restoring" has its record put back (when missing) and is dropped. At most one save of each
// file (the log's first). Call it at start, before the log is shown. A missing trash does
// nothing and is not created.
TrashRecovery RecoverTrash(const std::string& logFile);

// For tests of crash safety only: when set, called with each step's name just before that step
// ("trash", "log" for a removal; "mark", "log", "trash" for a restore) while both locks are
// held; a child process can kill itself there. Not for the app. Any thread; set it before use.
void SetTrashStepHookForTesting(std::function<void(const char* step)> hook);

}  // namespace creel::logbook
