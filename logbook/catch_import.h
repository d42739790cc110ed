// The CSV reader: a file in the export's format (see catch_export.h) read back as catches to add.
//
// Accepted: an optional UTF-8 byte-order mark; the header "number,name,date,weight"; then one
// line per catch with exactly four fields, lines ending in CR LF or LF (the last may have none);
// fields quoted or not, as RFC 4180 says. One leading "'" of a name, date or weight is dropped
// (the export's guard against formulas). The number column is not used: imported catches get new
// numbers. Empty lines at the end of the file are ignored.
// Refused, with the number of the first bad line (the header is line 1) and why: a missing or
// different header, a wrong column count, a line break inside a value, an empty name, a quote
// that is not closed or stray text after a closing quote, text that is not valid UTF-8, a NUL
// byte. A file that is not a regular file, or larger than kMaxImportBytes, is refused whole.
//
// Ownership: plain values. Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

inline constexpr std::uintmax_t kMaxImportBytes = 256ULL * 1024 * 1024;

enum class ImportProblem {
  kHeader,       // the first line is not the header
  kColumnCount,  // not four fields
  kLineBreak,    // a quoted value holds a line break
  kEmptyName,    // the name is empty
  kQuote,        // an unclosed quote, or text after a closing quote, or a quote inside a value
  kEncoding,     // not valid UTF-8, or a NUL byte
  kNoRows,       // a header and nothing else
};

// A file that cannot be imported: `line` is the first bad line (0 when the file as a whole is
// refused: not found, not a regular file, too large, unreadable).
class ImportError : public std::runtime_error {
 public:
  enum class Whole { kNone, kUnreadable, kNotRegular, kTooLarge };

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

// The catches a CSV text holds, in its order. Throws ImportError.
[[nodiscard]] std::vector<NewCatch> ParseCatchCsv(std::string_view text);

// Reads the file (a regular file of at most `limit` bytes) and parses it. Throws ImportError.
[[nodiscard]] std::vector<NewCatch> ReadCatchCsv(const std::string& path,
                                                 std::uintmax_t limit = kMaxImportBytes);

}  // namespace creel::logbook
