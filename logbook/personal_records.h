// Personal records: what a catch log adds up to (how many catches, the first and the latest, the
// total and the heaviest weight, the names caught most often).
//
// A weight reads as a number when its text, without spaces at either end, is: an optional "+" or
// "-", one to nine digits, and optionally one decimal separator ("." or ",") followed by one to
// six digits. So "1.5" and "1,5" are 1.5, "-0" is 0, and "", "abc", "1e3", "1.", ".5", "1.2.3"
// and "1,000.5" are not numbers: those catches count as "weight not recorded", and so do the
// negative ones ("-1.5"): a catch weighs nothing less than nothing.
//
// Names are counted as the history's search compares them (logbook/name_groups.h): "Bass",
// "bass" and " BASS" are one name, shown as the first catch of it spelled it. The grouping costs
// the same per catch whatever the number of distinct names.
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
// The weight a catch counts with: ReadWeight without the negative numbers.
[[nodiscard]] std::optional<double> CatchWeight(std::string_view text) noexcept;
// The same as a plain number, -1 for none (for loops over every catch).
[[nodiscard]] double CatchKilograms(std::string_view text) noexcept;
// A weight for the screen: at most three decimals, without trailing zeros ("1.5", "12", "0.125"),
// with "." for the decimal mark whatever the process's locale.
[[nodiscard]] std::string FormatWeight(double weight);

struct NameTally {
  std::string name;  // the first spelling of the name, trimmed
  std::size_t count = 0;
  std::optional<double> heaviest;  // none when no catch of this name has a weight
};

struct PersonalRecords {
  std::size_t catches = 0;
  std::optional<Catch> first;     // the lowest record number
  std::optional<Catch> latest;    // the highest record number
  std::size_t weighed = 0;        // catches whose weight reads as a number (CatchWeight)
  std::size_t unweighed = 0;      // the others
  double totalWeight = 0;         // sum of the weights that read as numbers
  std::optional<Catch> heaviest;  // the largest weight; on a tie the lower record number
  // The names caught most often, at most kTopNames: by count, then by the earlier first catch.
  std::vector<NameTally> topNames;

  static constexpr std::size_t kTopNames = 5;
};

// Records of a log in ascending record number (as ReadCatchLog gives it).
[[nodiscard]] PersonalRecords ComputeRecords(const CatchLog& log);

// The same records of the log file at `file`, read in one pass through the INI store without
// keeping the records (first and latest by record number, in any order of the sections). A
// missing file is an empty log and is not created; the store's failures are thrown as they come
// (as ReadCatchLog).
[[nodiscard]] PersonalRecords ReadPersonalRecords(const std::string& file);

}  // namespace creel::logbook
