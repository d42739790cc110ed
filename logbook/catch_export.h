// The catch log written out for other programs: CSV (RFC 4180) and JSON, and the atomic file
// write both go through.
//
// CSV: a UTF-8 byte-order mark, the header "number,name,date,weight,note", then one line per
// record in the order given (a record without a note has an empty last field); every line ends in
// CR LF. A field is quoted (with its quotes doubled) when it holds a comma, a quote, a CR or an LF.
// A text field that starts with "=", "+", "-", "@", a tab or a CR gets a "'" in front, so that no
// spreadsheet takes it for a formula; so does one that starts with "'" itself, so that reading the
// file back (which drops one leading "'") gives every text as stored. JSON: an array of {"number":
// N, "name": "...", "date": "...", "weight": "...", "note": "..."}, one object per line, the texts
// as stored, with '"', '\' and every control character escaped (and U+2028, U+2029, which some
// readers take for line ends). Both: bytes of a stored text that are not valid UTF-8 are each
// written as U+FFFD, so that the output is always valid UTF-8.
//
// Ownership: plain values. Threads: any; WriteFileAtomically and ExportCatches one call per target
// at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

// The text with every byte that is not part of a valid UTF-8 sequence (overlong forms,
// surrogates and code points past U+10FFFF included) replaced by U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view text);
// The length of the longest prefix of `text` that is valid UTF-8 (text.size() when all of it is).
[[nodiscard]] std::size_t ValidUtf8Prefix(std::string_view text) noexcept;

// The records, in the order given (they carry their own numbers).
[[nodiscard]] std::string ToCsv(const std::vector<Catch>& records);
[[nodiscard]] std::string ToJson(const std::vector<Catch>& records);

// Writes `bytes` to `path` so that the file holds either its old content or all of the new: a
// temporary file ".<name>.tmp-<pid>-<n>" in the same folder, written, synced, renamed over the
// file, then the folder synced. A symbolic link is followed: its target is written (the
// temporary file beside the target) and the link stays. The file's mode is what a plain write
// gives: an existing file keeps its own, a new one gets 0666 less the umask. A target that exists
// and is not a regular file (a folder, a device) is refused and left alone. First the temporary
// files that writes of processes no longer running left in that folder are removed. Throws
// std::system_error naming the file; the temporary file never stays behind.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Called now and then with how much of an export has been written (0 to 1); it may throw to stop
// the export, which then leaves the file as it was.
using ExportProgress = std::function<void(double)>;
enum class ExportFormat { kCsv, kJson };

// Writes the records to `path` as ToCsv or ToJson would give them, the same way as
// WriteFileAtomically, a part at a time (the whole text is never held).
void ExportCatches(const std::string& path, const std::vector<Catch>& records, ExportFormat format,
                   const ExportProgress& progress = {});

// Every record of the log file at `logFile` (as ReadCatchLog gives them, in ascending number)
// written to `path` like ExportCatches, read from the INI store a part at a time (the log is
// never held as records); gives how many. A missing log is an empty one. The store's failures
// are thrown as they come.
std::size_t ExportLog(const std::string& logFile, const std::string& path, ExportFormat format,
                      const ExportProgress& progress = {});
// How many records the log file holds (0 for a missing file), without reading their keys.
[[nodiscard]] std::size_t CountRecords(const std::string& logFile);

}  // namespace creel::logbook
