/*
 * Reads catch weights out of text and sums a log up in one pass. ComputeRecords sends each entry's
 * weight text through ReadWeight; an entry that gives no number still counts for its name and in
 * the unweighed total but is kept out of the sum and the maxima. The tallies by name are then
 * ranked, and FormatWeight turns a weight back into text on its own.
 */
#include "logbook/personal_records.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

namespace creel::logbook {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view TrimSpaces(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<double> ReadWeight(std::string_view text) noexcept {
  text = TrimSpaces(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t whole = 0;
  while (whole < text.size() && IsDigit(text[whole])) ++whole;
  if (whole < 1 || whole > 9) return std::nullopt;
  std::string_view fraction;
  if (whole < text.size()) {
    if (text[whole] != '.' && text[whole] != ',') return std::nullopt;
    fraction = text.substr(whole + 1);
    if (fraction.empty() || fraction.size() > 6 ||
        !std::all_of(fraction.begin(), fraction.end(), IsDigit)) {
      return std::nullopt;
    }
  }
  // Exact in integers: at most 9 + 6 digits.
  std::int64_t units = 0;
  for (const char c : text.substr(0, whole)) units = units * 10 + (c - '0');
  // Traced for "-12,05": units 12, part 5 and scale 100 give 12.05, and the sign is applied last
  // because a whole part of 0, as in "-0.5", could not carry it.
  std::int64_t part = 0;
  std::int64_t scale = 1;
  for (const char c : fraction) {
    part = part * 10 + (c - '0');
    scale *= 10;
  }
  const double value =
      static_cast<double>(units) + static_cast<double>(part) / static_cast<double>(scale);
  return negative ? -value : value;
}

std::string FormatWeight(double weight) {
  char buffer[64];
  const int written = std::snprintf(buffer, sizeof buffer, "%.3f", weight);
  std::string text(buffer, written > 0 ? static_cast<std::size_t>(written) : 0);
  // 12.5 prints as "12.500" and becomes "12.5"; 100 prints as "100.000", where the point stops the
  // stripping before the zeros of the whole part.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.0004 rounds to "-0.000" and arrives here as "-0".
  if (text == "-0") text = "0";
  return text;
}

PersonalRecords ComputeRecords(const CatchLog& log) {
  PersonalRecords records;
  records.catches = log.size();
  if (log.empty()) return records;
  records.first = log.front();
  records.latest = log.back();

  struct Tally {
    std::size_t count = 0;
    std::size_t firstSeen = 0;
    std::optional<double> heaviest;
  };
  // The keys view the names inside log, which must stay unchanged until they are copied into
  // topNames.
  std::unordered_map<std::string_view, Tally> byName;
  std::optional<double> heaviest;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Catch& entry = log[i];
    const std::optional<double> weight = ReadWeight(entry.weight);
    // Inserts only on the first catch of a name, so firstSeen keeps that index.
    auto [found, added] = byName.try_emplace(entry.name, Tally{0, i, std::nullopt});
    Tally& tally = found->second;
    ++tally.count;
    if (!weight) {
      ++records.unweighed;
      continue;
    }
    ++records.weighed;
    records.totalWeight += *weight;
    if (!heaviest || *weight > *heaviest) {
      heaviest = weight;
      records.heaviest = entry;
    }
    if (!tally.heaviest || *weight > *tally.heaviest) tally.heaviest = weight;
  }

  std::vector<std::pair<std::string_view, Tally>> names(byName.begin(), byName.end());
  const std::size_t top = std::min(PersonalRecords::kTopNames, names.size());
  // firstSeen differs for every name, so the order is total and does not depend on the map's
  // iteration order.
  std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(top), names.end(),
                    [](const auto& a, const auto& b) {
                      if (a.second.count != b.second.count) return a.second.count > b.second.count;
                      return a.second.firstSeen < b.second.firstSeen;
                    });
  for (std::size_t i = 0; i < top; ++i) {
    records.topNames.push_back(
        NameTally{std::string(names[i].first), names[i].second.count, names[i].second.heaviest});
  }
  return records;
}

}  // namespace creel::logbook
