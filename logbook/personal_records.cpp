#include "logbook/personal_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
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

// A catch as the tally reads it; the texts stay valid until the batch is added.
struct Pending {
  std::int32_t number = 0;
  std::string_view name;
  std::string_view weight;
};

// The personal records' figures, added up a batch of catches at a time: the names of a batch are
// hashed (and their slots fetched) before any of them is looked up, so that the look-ups of many
// new names overlap instead of waiting one after the other.
class Tally {
 public:
  static constexpr std::size_t kBatch = NameGroups::kBatch;

  // `expected`: the number of catches to come (room for as many names is made at once).
  explicit Tally(std::size_t expected) : groups_(expected) {}

  void Add(std::span<const Pending> batch) {
    const auto groups =
        groups_.AddBatch(batch.size(), [&](std::size_t k) { return batch[k].name; });
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const Pending& entry = batch[k];
      const std::uint32_t group = groups[k];
      if (group == names_.size()) names_.push_back(Name{0, entry.number, -1});
      Name& name = names_[group];
      ++name.count;
      name.firstNumber = std::min(name.firstNumber, entry.number);
      const double weight = CatchKilograms(entry.weight);
      const std::size_t ordinal = added_++;
      if (weight < 0) {
        ++unweighed_;
        continue;
      }
      ++weighed_;
      total_ += weight;
      if (weight > heaviest_ || (weight == heaviest_ && entry.number < heaviestNumber_)) {
        heaviest_ = weight;
        heaviestNumber_ = entry.number;
        heaviestOrdinal_ = ordinal;
      }
      name.heaviest = std::max(name.heaviest, weight);
    }
  }

  // The figures but the three catches (first, latest, heaviest), which the caller fills.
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
  struct Name {
    std::size_t count;
    std::int32_t firstNumber;
    double heaviest;  // -1: none
  };

  NameGroups groups_;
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
  std::array<Pending, Tally::kBatch> batch{};
  for (std::size_t begin = 0; begin < log.size(); begin += Tally::kBatch) {
    const std::size_t size = std::min(Tally::kBatch, log.size() - begin);
    for (std::size_t k = 0; k < size; ++k) {
      const Catch& entry = log[begin + k];
      batch[k] = Pending{entry.number, entry.name, entry.weight};
    }
    tally.Add(std::span<const Pending>(batch.data(), size));
  }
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
  // A record's section name is "record" + its number, so the numbers alone are kept.
  std::vector<std::int32_t> numbers;
  ini.ForEachSectionName([&numbers](std::string_view section) {
    if (const std::int32_t number = RecordNumberOf(section); number != 0) numbers.push_back(number);
  });
  std::string section = "record";
  const auto sectionOf = [&section](std::int32_t number) -> const std::string& {
    section.resize(6);
    section += std::to_string(number);
    return section;
  };
  Tally tally(numbers.size());
  std::array<TextSlot, Tally::kBatch> names;
  std::array<TextSlot, Tally::kBatch> weights;
  std::array<Pending, Tally::kBatch> batch{};
  for (std::size_t begin = 0; begin < numbers.size(); begin += Tally::kBatch) {
    const std::size_t size = std::min(Tally::kBatch, numbers.size() - begin);
    for (std::size_t k = 0; k < size; ++k) {
      const std::int32_t number = numbers[begin + k];
      const std::string& name = sectionOf(number);
      batch[k] = Pending{number, names[k].Fill([&] { return ini.ReadValue(name, "Name", ""); }),
                         weights[k].Fill([&] { return ini.ReadValue(name, "Weight", ""); })};
    }
    tally.Add(std::span<const Pending>(batch.data(), size));
  }
  PersonalRecords records = tally.Figures();
  const auto read = [&](std::int32_t number) {
    const std::string& name = sectionOf(number);
    return Catch{number, ini.ReadValue(name, "Name", ""), ini.ReadValue(name, "Date", ""),
                 ini.ReadValue(name, "Weight", "")};
  };
  if (!numbers.empty()) {
    const auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
    records.first = read(*lowest);
    records.latest = read(*highest);
  }
  if (tally.Weighed()) records.heaviest = read(tally.HeaviestNumber());
  ini.Close();  // nothing was written: closing writes nothing
  return records;
}

}  // namespace creel::logbook
