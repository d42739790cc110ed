/*
 * Compiles date patterns into lists of fields and matches texts against them. A DateReader builds
 * its forms once, in the order they are to be tried, and Read then changes nothing in it. Read
 * trims the text, asks the culture's own reader if there is one, normalises what is not ASCII and
 * returns the day of the first form that uses up the whole text. Compile and Match must agree on
 * what is dropped, so both sides lose their direction marks before they meet.
 */
#include "logbook/catch_dates.h"

#include <array>
#include <utility>

namespace creel::logbook {
namespace {

using Kind = DateReader::Field::Kind;

// The order settles ambiguous texts. "3/4/2024" fits M/d/yyyy first and is March 4, while
// "25/12/2024" fails there on month 25 and is read by d/M/yyyy as December 25.
constexpr std::array<std::string_view, 10> kCommonPatterns = {
    "yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyy. M. d.", "yyyy年M月d日",
    "M/d/yyyy", "d/M/yyyy", "d.M.yyyy", "d-M-yyyy",    "M-d-yyyy"};

bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The direction marks a right-to-left culture puts between the parts of a date: U+200E, U+200F
// and U+061C.
std::size_t DirectionMarkAt(std::string_view text, std::size_t at) noexcept {
  // Near the end of the text substr gives a shorter piece, which compares unequal. `at` must not
  // pass the end: substr would throw, and in a noexcept function that ends the program.
  if (text.substr(at, 3) == "\xE2\x80\x8E" || text.substr(at, 3) == "\xE2\x80\x8F") return 3;
  if (text.substr(at, 2) == "\xD8\x9C") return 2;
  return 0;
}

// The text with its direction marks left out and its full-width and Arabic-Indic digits made
// ASCII.
std::string Normalized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t mark = DirectionMarkAt(text, at); mark > 0) {
      at += mark;
      continue;
    }
    // Bytes past the end read as 0, which is outside the ranges tested below, so a sequence cut
    // short is copied as it stands.
    const auto byte = [&](std::size_t i) {
      return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
    };
    if (byte(0) == 0xEF && byte(1) == 0xBC && byte(2) >= 0x90 && byte(2) <= 0x99) {
      out += static_cast<char>('0' + (byte(2) - 0x90));  // ０-９
      at += 3;
    } else if ((byte(0) == 0xD9 && byte(1) >= 0xA0 && byte(1) <= 0xA9) ||
               (byte(0) == 0xDB && byte(1) >= 0xB0 && byte(1) <= 0xB9)) {
      // Both ranges start at a byte whose low four bits are 0, so those bits are the digit: D9 A3
      // gives 3 and DB B7 gives 7.
      out += static_cast<char>('0' + (byte(1) & 0x0F));  // ٠-٩, ۰-۹
      at += 2;
    } else {
      out += text[at];
      ++at;
    }
  }
  return out;
}

std::optional<DateReader::Form> Compile(std::string_view pattern) {
  DateReader::Form form;
  const auto literal = [&form](std::string_view text) {
    if (text.empty()) return;
    // Neighbouring literals join into one text field: "yyyy. M. d." becomes year, ". ", month, ".
    // ", day, ".". This also puts the bytes of a character such as 年 back together, as they arrive
    // one at a time.
    if (form.empty() || form.back().kind != Kind::kText) form.push_back({Kind::kText, {}});
    form.back().text += text;
  };
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '\'') {
      if (pattern.substr(at, 2) == "''") {
        literal("'");
        at += 2;
        continue;
      }
      const std::size_t end = pattern.find('\'', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      literal(pattern.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    if (const std::size_t mark = DirectionMarkAt(pattern, at); mark > 0) {
      at += mark;
      continue;
    }
    if (!IsLetter(c)) {
      literal(pattern.substr(at, 1));
      ++at;
      continue;
    }
    std::size_t run = 0;
    while (at + run < pattern.size() && pattern[at + run] == c) ++run;
    at += run;
    if (c == 'y') {
      form.push_back({run == 2 ? Kind::kShortYear : Kind::kYear, {}});
    } else if (c == 'M' && run <= 2) {
      form.push_back({Kind::kMonth, {}});
    } else if (c == 'd' && run <= 2) {
      form.push_back({Kind::kDay, {}});
    } else {
      return std::nullopt;  // a name of a month or a day, an era, a time: not a numeric date
    }
  }
  int years = 0;
  int months = 0;
  int days = 0;
  for (const DateReader::Field& field : form) {
    years += field.kind == Kind::kYear || field.kind == Kind::kShortYear ? 1 : 0;
    months += field.kind == Kind::kMonth ? 1 : 0;
    days += field.kind == Kind::kDay ? 1 : 0;
  }
  // An empty pattern ends here too, with no year counted, so it adds no form.
  if (years != 1 || months != 1 || days != 1) return std::nullopt;
  return form;
}

std::optional<CalendarDay> Match(const DateReader::Form& form, std::string_view text) {
  CalendarDay day;
  std::size_t at = 0;
  for (const DateReader::Field& field : form) {
    if (field.kind == Kind::kText) {
      if (text.substr(at, field.text.size()) != field.text) return std::nullopt;
      at += field.text.size();
      continue;
    }
    // A year takes exactly four digits and a short year exactly two; a month or a day takes a
    // second digit whenever one follows. With "yyyyMMdd", "20240315" gives 2024, 3, 15, but
    // "2024315" gives month 31 and is refused.
    const std::size_t least = field.kind == Kind::kYear        ? 4
                              : field.kind == Kind::kShortYear ? 2
                                                               : 1;
    const std::size_t most = field.kind == Kind::kYear ? 4 : 2;
    int value = 0;
    std::size_t digits = 0;
    while (digits < most && at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits < least) return std::nullopt;
    switch (field.kind) {
      case Kind::kYear:
        day.year = value;
        break;
      case Kind::kShortYear:
        day.year = 2000 + value;
        break;
      case Kind::kMonth:
        day.month = value;
        break;
      case Kind::kDay:
        day.day = value;
        break;
      case Kind::kText:
        break;
    }
  }
  // Leftover text refuses the form: "2024/3/155" stops after day 15 with a 5 unread.
  if (at != text.size()) return std::nullopt;
  if (day.year < 1 || day.month < 1 || day.month > 12 || day.day < 1 ||
      day.day > DaysInMonth(day.year, day.month)) {
    return std::nullopt;
  }
  return day;
}

}  // namespace

int DaysInMonth(int year, int month) noexcept {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

DateReader::DateReader(std::string_view culturePattern) {
  if (auto form = Compile(culturePattern)) forms_.push_back(std::move(*form));
  for (const std::string_view pattern : kCommonPatterns) {
    if (auto form = Compile(pattern)) forms_.push_back(std::move(*form));
  }
}

// The empty pattern makes the other constructor compile just the common forms.
DateReader::DateReader(CultureReader cultureReader) : DateReader(std::string_view()) {
  culture_ = std::move(cultureReader);
}

std::optional<CalendarDay> DateReader::Read(std::string_view text) const {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (culture_) {
    // The reader gets the trimmed text before normalisation, with its own digits and marks. A day
    // outside the calendar's ranges counts as no answer, and the common forms are tried.
    if (auto day = culture_(text); day && day->year >= 1 && day->year <= 9999 && day->month >= 1 &&
                                   day->month <= 12 && day->day >= 1 &&
                                   day->day <= DaysInMonth(day->year, day->month)) {
      return day;
    }
  }
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Declared outside the block because `text` views it during the matching below.
  std::string normal;
  if (!ascii) {
    normal = Normalized(text);
    text = normal;
  }
  for (const Form& form : forms_) {
    if (auto day = Match(form, text)) return day;
  }
  return std::nullopt;
}

}  // namespace creel::logbook
