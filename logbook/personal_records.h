// Personal records: what a catch log adds up to (how many catches, the first and the latest, the
// total and the heaviest weight, the names caught most often).
//
// A weight reads as a number when its text, without spaces at either end, is: an optional "+" or
// "-", one to nine digits, and optionally one decimal separator ("." or ",") followed by one to
// six digits. So "1.5" and "1,5" are 1.5, "-0" is 0, and "", "abc", "1e3", "1.", ".5", "1.2.3"
// and "1,000.5" are not numbers: those catches count as "weight not recorded".
//
// Ownership: plain values. Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/catch_log.h"

namespace creel::logbook {

// The weight a text reads as (see above), or none.
[[nodiscard]] std::optional<double> ReadWeight(std::string_view text) noexcept;
// A weight for the screen: at most three decimals, without trailing zeros ("1.5", "12", "0.125").
[[nodiscard]] std::string FormatWeight(double weight);

struct NameTally {
  std::string name;
  std::size_t count = 0;
  std::optional<double> heaviest;  // none when no catch of this name has a weight
};

struct PersonalRecords {
  std::size_t catches = 0;
  std::optional<Catch> first;     // the lowest record number
  std::optional<Catch> latest;    // the highest record number
  std::size_t weighed = 0;        // catches whose weight reads as a number
  std::size_t unweighed = 0;      // the others
  double totalWeight = 0;         // sum of the weights that read as numbers
  std::optional<Catch> heaviest;  // the largest weight; on a tie the lower record number
  // The names caught most often, at most kTopNames: by count, then by the earlier first catch.
  std::vector<NameTally> topNames;

  static constexpr std::size_t kTopNames = 5;
};

// Records of a log in ascending record number (as ReadCatchLog gives it).
[[nodiscard]] PersonalRecords ComputeRecords(const CatchLog& log);

}  // namespace creel::logbook
