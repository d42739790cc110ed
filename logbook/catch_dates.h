// Reading a catch's "Date" back as a calendar day. A catch is dated with the short date form of
// the culture current when it was saved, so the text is read first with the current culture's
// short date pattern and, when that does not fit, with the other common numeric forms, in this
// order: yyyy/M/d, yyyy-M-d, yyyy.M.d, yyyy. M. d., yyyy年M月d日, M/d/yyyy, d/M/yyyy, d.M.yyyy,
// d-M-yyyy, M-d-yyyy. The first form that fits and gives a real day (month 1-12, a day the month
// has, year 1-9999) wins; a text that no form reads has no day.
//
// A pattern is read as the culture's date pattern letters: runs of y, M and d are numbers (one
// or two digits for M and d whatever the run's length; four digits for y, two for yy, which
// mean 2000-2099), text in single quotes and every other character stand for themselves. A
// pattern with any other letter (a month's name, a weekday) is not used. Digits are ASCII,
// full-width (０-９) or Arabic-Indic; a text's spaces at either end and the direction marks of
// right-to-left cultures are passed over.
//
// A culture whose calendar is not the Gregorian one (a Buddhist or a Persian year) writes its own
// year, month and day: its reader is a function the caller gives, tried first instead of the
// culture's pattern (the common forms still follow).
//
// Ownership: plain values; a DateReader owns its copy of the culture's reader. Threads: a
// DateReader may be shared by threads once made when its culture's reader may (Read is const and
// keeps no state of its own).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace creel::logbook {

struct CalendarDay {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31

  friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
  friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// The number of days of a month of a Gregorian year (month 1-12).
[[nodiscard]] int DaysInMonth(int year, int month) noexcept;

class DateReader {
 public:
  // `culturePattern`: the current culture's short date pattern ("y/M/d", "dd.MM.yyyy", ...); an
  // empty or unusable one leaves only the common forms.
  explicit DateReader(std::string_view culturePattern = {});
  // A culture with a calendar of its own: `cultureReader` gives the Gregorian day of a text, or
  // none.
  using CultureReader = std::function<std::optional<CalendarDay>(std::string_view)>;
  explicit DateReader(CultureReader cultureReader);

  [[nodiscard]] std::optional<CalendarDay> Read(std::string_view text) const;

  struct Field {
    enum class Kind : std::uint8_t { kYear, kShortYear, kMonth, kDay, kText };
    Kind kind = Kind::kText;
    std::string text;  // kText: what must stand there
  };
  using Form = std::vector<Field>;

 private:
  std::vector<Form> forms_;
  CultureReader culture_;
};

}  // namespace creel::logbook
