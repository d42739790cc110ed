#include "logbook/personal_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <system_error>

#include "logbook/name_groups.h"
#include "storage/ini/ini_parser.h"

namespace creel::logbook {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// ReadWeight without an optional (kept out of the loops over every catch): whether the text reads
// as a number, which then is in `out`.
bool ParseWeight(std::string_view text, double& out) noexcept {
  // One pass over the bytes, the number built as it is read (exact in integers: at most 9 + 6
  // digits).
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end && *at == ' ') ++at;
  while (end > at && end[-1] == ' ') --end;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  const char* const wholeStart = at;
  std::int64_t units = 0;
  while (at < end && IsDigit(*at) && at - wholeStart < 10) units = units * 10 + (*at++ - '0');
  const std::ptrdiff_t whole = at - wholeStart;
  if (whole < 1 || whole > 9) return false;
  double value = static_cast<double>(units);
  if (at < end) {
    if (*at != '.' && *at != ',') return false;
    const char* const fractionStart = ++at;
    std::int64_t part = 0;
    std::int64_t scale = 1;
    while (at < end && IsDigit(*at) && at - fractionStart < 7) {
      part = part * 10 + (*at++ - '0');
      scale *= 10;
    }
    const std::ptrdiff_t digits = at - fractionStart;
    if (at != end || digits < 1 || digits > 6) return false;
    value += static_cast<double>(part) / static_cast<double>(scale);
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace

std::optional<double> ReadWeight(std::string_view text) noexcept {
  double weight = 0;
  if (!ParseWeight(text, weight)) return std::nullopt;
  return weight;
}

double CatchKilograms(std::string_view text) noexcept {
  double weight = 0;
  return ParseWeight(text, weight) && weight >= 0 ? weight + 0.0 : -1;  // + 0.0: no "-0"
}

std::optional<double> CatchWeight(std::string_view text) noexcept {
  const double weight = CatchKilograms(text);
  if (weight < 0) return std::nullopt;
  return weight;
}

std::string FormatWeight(double weight) {
  // std::to_chars: the same "." whatever the process's locale (printf would write the
  // locale's decimal mark, and "149,240" under a German locale reads as 149240).
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, weight, std::chars_format::fixed, 3);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

namespace {

// The personal records' figures, added up a catch at a time; the names go through a NameBatch,
// so the figures that need a name's group are added up a batch at a time.
class Tally {
 public:
  // `expected`: the number of catches to come (room for as many names is made at once).
  explicit Tally(std::size_t expected) : groups_(expected), batch_(groups_) {}

  // The next catch; the texts need to live only during the call.
  void Add(std::int32_t number, std::string_view name, std::string_view weight) {
    const double kg = CatchKilograms(weight);
    const std::size_t ordinal = added_++;
    if (kg < 0) {
      ++unweighed_;
    } else {
      ++weighed_;
      total_ += kg;
      if (kg > heaviest_ || (kg == heaviest_ && number < heaviestNumber_)) {
        heaviest_ = kg;
        heaviestNumber_ = number;
        heaviestOrdinal_ = ordinal;
      }
    }
    pending_[batch_.Size()] = Pending{number, kg};
    if (batch_.Push(name)) NameTheBatch();
  }

  // Adds up what the catches of the batch give their names.
  void NameTheBatch() {
    const std::span<const std::uint32_t> groups = batch_.Resolve();
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const std::uint32_t group = groups[k];
      const Pending& entry = pending_[k];
      if (group == names_.size()) names_.push_back(Name{0, entry.number, -1});
      Name& name = names_[group];
      ++name.count;
      name.firstNumber = std::min(name.firstNumber, entry.number);
      name.heaviest = std::max(name.heaviest, entry.weight);
    }
  }

  // The figures but the three catches (first, latest, heaviest), which the caller fills.
  // Every catch must have been added and its batch named (NameTheBatch).
  [[nodiscard]] PersonalRecords Figures() const {
    PersonalRecords records;
    records.catches = added_;
    records.weighed = weighed_;
    records.unweighed = unweighed_;
    records.totalWeight = total_;
    // The top few by count, then by the earlier first catch: one pass keeping them in order.
    std::vector<std::uint32_t> top;
    const auto before = [this](std::uint32_t a, std::uint32_t b) {
      if (names_[a].count != names_[b].count) return names_[a].count > names_[b].count;
      return names_[a].firstNumber < names_[b].firstNumber;
    };
    for (std::uint32_t group = 0; group < names_.size(); ++group) {
      if (top.size() == PersonalRecords::kTopNames && !before(group, top.back())) continue;
      if (top.size() == PersonalRecords::kTopNames) top.pop_back();
      top.insert(std::upper_bound(top.begin(), top.end(), group, before), group);
    }
    for (const std::uint32_t group : top) {
      const Name& name = names_[group];
      records.topNames.push_back(
          NameTally{std::string(groups_.Name(group)), name.count,
                    name.heaviest < 0 ? std::nullopt : std::optional<double>(name.heaviest)});
    }
    return records;
  }

  [[nodiscard]] bool Weighed() const noexcept { return weighed_ > 0; }
  [[nodiscard]] std::size_t HeaviestOrdinal() const noexcept { return heaviestOrdinal_; }
  [[nodiscard]] std::int32_t HeaviestNumber() const noexcept { return heaviestNumber_; }

 private:
  // 16 bytes: one per distinct name, which may be one per catch.
  struct Name {
    std::uint32_t count;  // a log file holds fewer catches than 2^32
    std::int32_t firstNumber;
    double heaviest;  // -1: none
  };
  // A catch of the batch waiting for its name's group.
  struct Pending {
    std::int32_t number;
    double weight;  // -1: none
  };

  NameGroups groups_;
  NameBatch batch_;
  std::array<Pending, NameBatch::kBatch> pending_{};
  std::vector<Name> names_;
  std::size_t added_ = 0;
  std::size_t weighed_ = 0;
  std::size_t unweighed_ = 0;
  double total_ = 0;
  double heaviest_ = -1;
  std::int32_t heaviestNumber_ = 0;
  std::size_t heaviestOrdinal_ = 0;
};

}  // namespace

PersonalRecords ComputeRecords(const CatchLog& log) {
  Tally tally(log.size());
  for (const Catch& entry : log) tally.Add(entry.number, entry.name, entry.weight);
  tally.NameTheBatch();
  PersonalRecords records = tally.Figures();
  if (log.empty()) return records;
  records.first = log.front();
  records.latest = log.back();
  if (tally.Weighed()) records.heaviest = log[tally.HeaviestOrdinal()];
  return records;
}

PersonalRecords ReadPersonalRecords(const std::string& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return {};
  INIParser ini;
  ini.Open(file);
  // Room for about as many names as there are records: the highest record number, but never
  // more sections than the file's bytes could hold ("[record1]" and a line break).
  const std::uintmax_t bytes = std::filesystem::file_size(file, error);
  const std::uint64_t highest = ini.HighestSectionNumber(
      "record", static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
  Tally tally(
      static_cast<std::size_t>(std::min<std::uint64_t>(highest, error ? 0 : bytes / 10 + 1)));
  // One walk over the sections in the file's order.
  std::int32_t lowest = 0;
  std::int32_t highestNumber = 0;
  static constexpr std::array<std::string_view, 2> kKeys = {"Name", "Weight"};
  ini.ForEachSectionValues(kKeys, [&](std::string_view section, INIParser::SectionValues values) {
    const std::int32_t number = RecordNumberOf(section);
    if (number == 0) return true;
    if (lowest == 0 || number < lowest) lowest = number;
    highestNumber = std::max(highestNumber, number);
    tally.Add(number, values[0].value_or(std::string_view()),
              values[1].value_or(std::string_view()));
    return true;
  });
  tally.NameTheBatch();
  PersonalRecords records = tally.Figures();
  std::string section = "record";
  const auto read = [&](std::int32_t number) {
    section.resize(6);
    section += std::to_string(number);
    return Catch{number, ini.ReadValue(section, "Name", ""), ini.ReadValue(section, "Date", ""),
                 ini.ReadValue(section, "Weight", "")};
  };
  if (lowest != 0) {
    records.first = read(lowest);
    records.latest = read(highestNumber);
  }
  if (tally.Weighed()) records.heaviest = read(tally.HeaviestNumber());
  ini.Close();  // nothing was written: closing writes nothing
  return records;
}

}  // namespace creel::logbook
