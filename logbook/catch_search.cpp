/*
 * Answers name searches over an in-memory log: the constructor turns the log newest first and
 * folds each name once, then Filter folds the query alone and scans those folded names in order,
 * so its positions come out newest first.
 */
#include "logbook/catch_search.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace creel::logbook {

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

CatchSearch::CatchSearch(CatchLog log) : records_(std::move(log)) {
  if (records_.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("the catch log holds more records than a search can index");
  }
  // Must come before the folding loop, since Filter relies on folded_[i] belonging to records_[i].
  std::reverse(records_.begin(), records_.end());
  folded_.reserve(records_.size());
  for (const Catch& record : records_) folded_.push_back(FoldCase(record.name));
}

std::vector<std::uint32_t> CatchSearch::Filter(std::string_view query) const {
  std::vector<std::uint32_t> matches;
  const std::string folded = FoldCase(query);
  if (folded.empty()) {
    matches.resize(records_.size());
    for (std::uint32_t i = 0; i < matches.size(); ++i) matches[i] = i;
    return matches;
  }
  for (std::uint32_t i = 0; i < folded_.size(); ++i) {
    if (folded_[i].find(folded) != std::string::npos) matches.push_back(i);
  }
  return matches;
}

}  // namespace creel::logbook
