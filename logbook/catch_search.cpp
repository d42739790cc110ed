/*
 * Answers substring queries over a log held in memory, ignoring the case of ASCII letters. The
 * constructor reverses the log and folds each name and note once; a filter then folds only the
 * query and compares bytes. Results are positions shared by the records and both folded lists, so
 * the three must keep the same order and length.
 */
#include "logbook/catch_search.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace creel::logbook {

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so none is
// taken for a letter.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

namespace {

// Whether `text` holds `part` (not empty). Names are short: each place is looked at by its
// first and last byte before the bytes between are compared.
bool Holds(std::string_view text, std::string_view part) noexcept {
  const std::size_t size = part.size();
  if (size > text.size()) return false;
  const char first = part.front();
  const char last = part.back();
  for (std::size_t at = 0; at + size <= text.size(); ++at) {
    // Finding "mon" in "salmon" stops at 3, where 'm' and 'n' fit. For a one-byte part memcmp
    // compares zero bytes and the first test decides.
    if (text[at] == first && text[at + size - 1] == last &&
        std::memcmp(text.data() + at + 1, part.data() + 1, size - 1) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

CatchSearch::CatchSearch(CatchLog log) : records_(std::move(log)) {
  // Positions are 32-bit, so a larger log could not be indexed.
  if (records_.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("the catch log holds more records than a search can index");
  }
  // Must come before the folding below, so that each folded text lands at its record's position.
  std::reverse(records_.begin(), records_.end());
  folded_.reserve(records_.size());
  foldedNotes_.reserve(records_.size());
  for (const Catch& record : records_) {
    folded_.push_back(FoldCase(record.name));
    foldedNotes_.push_back(FoldCase(record.note));
  }
}

bool CatchSearch::Matches(std::uint32_t i, std::string_view folded) const noexcept {
  return Holds(folded_[i], folded) || (!foldedNotes_[i].empty() && Holds(foldedNotes_[i], folded));
}

std::vector<std::uint32_t> CatchSearch::Filter(std::string_view query) const {
  std::vector<std::uint32_t> matches;
  const std::string folded = FoldCase(query);
  // Holds needs a non-empty part, so the empty query is answered here with every position.
  if (folded.empty()) {
    matches.resize(records_.size());
    for (std::uint32_t i = 0; i < matches.size(); ++i) matches[i] = i;
    return matches;
  }
  for (std::uint32_t i = 0; i < folded_.size(); ++i) {
    if (Matches(i, folded)) matches.push_back(i);
  }
  return matches;
}

std::vector<std::uint32_t> CatchSearch::Filter(std::string_view query,
                                               const std::vector<std::uint32_t>& among) const {
  std::vector<std::uint32_t> matches;
  const std::string folded = FoldCase(query);
  for (const std::uint32_t i : among) {
    // Checked before the query is looked at, so a bad position throws even for the empty query.
    if (i >= folded_.size()) throw std::out_of_range("a search position past the log");
    if (folded.empty() || Matches(i, folded)) matches.push_back(i);
  }
  return matches;
}

}  // namespace creel::logbook
