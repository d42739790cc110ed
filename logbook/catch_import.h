// The CSV reader: a file in the export's format (see catch_export.h) read back as catches to add,
// and the one save that appends them to the log.
//
// Accepted: an optional UTF-8 byte-order mark; the header "number,name,date,weight", optionally
// followed by ",note"; then one line per catch with exactly the header's number of fields, lines
// ending in CR LF or LF (the last may have none); fields quoted or not, as RFC 4180 says. The
// fields may be separated by ";" or by tabs instead of "," (what spreadsheets write where "," is
// the decimal mark): the header's first separator is the file's, and then only it separates. One
// leading "'" of a name, date, weight or note is dropped (the export's guard against formulas).
// The number column is not used: imported catches get new numbers. Empty lines at the end of the
// file are ignored. A name may be empty (the log can hold such a record). A name, date or weight
// of more than kMaxImportedCharacters characters (a note: kMaxImportedNoteCharacters) is cut to
// that many with "…" after them, as the list shows such a text; the rows with a cut text are
// counted.
// Refused, with the number of the first bad line (the header is line 1) and why: a missing or
// different header, a wrong column count, a line break inside a value, a quote that is not
// closed or stray text after a closing quote, text that is not valid UTF-8, a NUL byte. A file
// that is not a regular file, or larger than kMaxImportBytes, is refused whole.
//
// The file is read a block at a time: what an import holds is the rows' texts, packed (about the
// size of the file), never the file and a copy.
//
// Ownership: plain values; ImportRows owns its packed texts. Threads: any; one call per log file
// at a time within a process (see catch_log.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

inline constexpr std::uintmax_t kMaxImportBytes = 256ULL * 1024 * 1024;
// The most characters (Unicode code points) of an imported name, date or weight, and of a note.
inline constexpr std::size_t kMaxImportedCharacters = 200;
inline constexpr std::size_t kMaxImportedNoteCharacters = kMaxNoteCharacters;

enum class ImportProblem {
  kHeader,       // the first line is not the header
  kColumnCount,  // not the header's number of fields
  kLineBreak,    // a quoted value holds a line break
  kQuote,        // an unclosed quote, or text after a closing quote, or a quote inside a value
  kEncoding,     // not valid UTF-8, or a NUL byte
  kNoRows,       // a header and nothing else
};

// A file that cannot be imported: `line` is the first bad line (0 when the file as a whole is
// refused: not found, not a regular file, too large, unreadable, or a log that would grow past
// what the store can read).
class ImportError : public std::runtime_error {
 public:
  enum class Whole { kNone, kUnreadable, kNotRegular, kTooLarge, kLogTooLarge };

  ImportError(std::size_t line, ImportProblem problem, const std::string& message)
      : std::runtime_error(message), line_(line), problem_(problem) {}
  ImportError(Whole whole, const std::string& message)
      : std::runtime_error(message), whole_(whole) {}

  [[nodiscard]] std::size_t Line() const noexcept { return line_; }
  [[nodiscard]] ImportProblem Problem() const noexcept { return problem_; }
  [[nodiscard]] Whole WholeFile() const noexcept { return whole_; }

 private:
  std::size_t line_ = 0;
  ImportProblem problem_ = ImportProblem::kHeader;
  Whole whole_ = Whole::kNone;
};

// One row's texts, viewing the memory of an ImportRows (or of the caller).
struct CatchTexts {
  std::string_view name;
  std::string_view date;
  std::string_view weight;
  std::string_view note;
};

// The rows of an import, their texts packed one after the other with their lengths.
class ImportRows {
 public:
  void Add(const CatchTexts& row);
  [[nodiscard]] std::size_t Count() const noexcept { return count_; }
  [[nodiscard]] bool Empty() const noexcept { return count_ == 0; }
  // The bytes of every text (without the packing).
  [[nodiscard]] std::size_t TextBytes() const noexcept { return textBytes_; }
  // The rows with a non-empty note.
  [[nodiscard]] std::size_t Notes() const noexcept { return notes_; }
  // Calls f(const CatchTexts&) for each row, in order.
  template <class F>
  void ForEach(F&& f) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      CatchTexts row;
      row.name = Take(at);
      row.date = Take(at);
      row.weight = Take(at);
      row.note = Take(at);
      f(static_cast<const CatchTexts&>(row));
    }
  }
  [[nodiscard]] std::vector<NewCatch> ToCatches() const;
  void Reserve(std::size_t bytes) { packed_.reserve(bytes); }
  void ShrinkToFit() { packed_.shrink_to_fit(); }

 private:
  [[nodiscard]] std::string_view Take(std::size_t& at) const noexcept;

  std::string packed_;
  std::size_t count_ = 0;
  std::size_t textBytes_ = 0;
  std::size_t notes_ = 0;
};

// What a file holds for an import.
struct ImportFile {
  ImportRows rows;
  std::size_t cut = 0;  // rows with a text that was cut (see above)
};

// Called now and then with how much of the file has been read or the log written (0 to 1); it
// may throw to stop the work (nothing is written then).
using ImportProgress = std::function<void(double)>;

// The rows a CSV text holds. Throws ImportError.
[[nodiscard]] ImportFile ParseImportText(std::string_view text);
// Reads the file (a regular file of at most `limit` bytes) a block at a time and parses it.
// Throws ImportError, and what `progress` throws.
[[nodiscard]] ImportFile ReadImportFile(const std::string& path,
                                        const ImportProgress& progress = {},
                                        std::uintmax_t limit = kMaxImportBytes);

// The same, as plain catches.
[[nodiscard]] std::vector<NewCatch> ParseCatchCsv(std::string_view text);
[[nodiscard]] std::vector<NewCatch> ReadCatchCsv(const std::string& path,
                                                 std::uintmax_t limit = kMaxImportBytes);

// At least the size the log file at `logFile` would have after the rows were appended (at most a
// few bytes more). Reads the log through the INI store; its failures are thrown as they come.
[[nodiscard]] std::uintmax_t LogBytesAfterImport(const std::string& logFile,
                                                 const ImportRows& rows);
// Throws ImportError (kLogTooLarge) when the log would grow past what the INI store reads back.
void CheckLogRoom(const std::string& logFile, const ImportRows& rows);

// Appends the rows as new records after the highest stored number (and the counter), in their
// order, and sets the counter to the last one, in one save under the store's lock: the file
// holds all of them or, when anything fails, is left as it was. A note is written only when it
// is not empty. Returns the first new number. Throws ImportError (kLogTooLarge) when the log
// would grow past what the store reads back, NumbersExhausted, std::invalid_argument for a text
// the store cannot hold, the store's std::system_error, std::system_error (EBUSY) when the file
// changed meanwhile (a save of another store of this process, which the store's lock does not
// hold back), and what `progress` throws, each with the file unchanged; `progress` is not called
// once the file is being replaced. Nothing to add: no write at all.
std::int32_t AppendImport(const std::string& logFile, const ImportRows& rows,
                          const ImportProgress& progress = {});

}  // namespace creel::logbook
