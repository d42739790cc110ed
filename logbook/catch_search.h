// CatchSearch: the whole catch log held in memory for the history, newest record first, with a
// search by name and note: a record matches when its name or its note holds the query as a
// substring, Latin letters A-Z compared without regard to case (every other character, Chinese
// included, as it is). The empty query matches every record.
//
// Ownership: the search owns its copy of the log and a case-folded copy of every name and note;
// Filter returns positions into Records().
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

// The text with ASCII A-Z turned into a-z; every other byte as it is.
[[nodiscard]] std::string FoldCase(std::string_view text);

class CatchSearch {
 public:
  CatchSearch() = default;
  // Takes the log in ascending record number (as ReadCatchLog gives it).
  explicit CatchSearch(CatchLog log);

  // Every record, newest (highest number) first.
  [[nodiscard]] const std::vector<Catch>& Records() const noexcept { return records_; }
  // The positions in Records() of the records whose name matches `query`, newest first.
  [[nodiscard]] std::vector<std::uint32_t> Filter(std::string_view query) const;
  // The same among `among` (positions into Records(), newest first), e.g. the matches of a query
  // that `query` holds: typing one more character only narrows them.
  [[nodiscard]] std::vector<std::uint32_t> Filter(std::string_view query,
                                                  const std::vector<std::uint32_t>& among) const;

 private:
  std::vector<Catch> records_;
  [[nodiscard]] bool Matches(std::uint32_t i, std::string_view folded) const noexcept;

  std::vector<std::string> folded_;       // FoldCase of each record's name, same positions
  std::vector<std::string> foldedNotes_;  // FoldCase of each record's note, same positions
};

}  // namespace creel::logbook
