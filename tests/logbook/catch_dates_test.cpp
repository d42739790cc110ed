// Reading a catch's date: the culture's short date pattern first, then the common numeric forms.
#include "logbook/catch_dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace creel::logbook {
namespace {

struct Case {
  std::string pattern;
  std::string text;
  std::optional<CalendarDay> day;
};

TEST(DateReader, TableOfPatternsAndTexts) {
  const std::vector<Case> cases = {
      // The culture's own form.
      {"M/d/yyyy", "5/1/2024", CalendarDay{2024, 5, 1}},
      {"MM/dd/yyyy", "05/01/2024", CalendarDay{2024, 5, 1}},
      {"dd.MM.yyyy", "01.05.2024", CalendarDay{2024, 5, 1}},
      {"d/M/yyyy", "1/5/2024", CalendarDay{2024, 5, 1}},  // before the common M/d/yyyy
      {"dd/MM/yyyy", "13/05/2024", CalendarDay{2024, 5, 13}},
      {"y/M/d", "2024/5/1", CalendarDay{2024, 5, 1}},
      {"yyyy-MM-dd", "2024-05-01", CalendarDay{2024, 5, 1}},
      {"yyyy. M. d.", "2024. 5. 1.", CalendarDay{2024, 5, 1}},
      {"d.M.yyyy", "1.5.2024", CalendarDay{2024, 5, 1}},
      {"yyyy/MM/dd", "2024/05/01", CalendarDay{2024, 5, 1}},
      {"dd-MM-yyyy", "01-05-2024", CalendarDay{2024, 5, 1}},
      {"yy/M/d", "24/5/1", CalendarDay{2024, 5, 1}},
      {"d 'de' M 'de' yyyy", "1 de 5 de 2024", CalendarDay{2024, 5, 1}},
      {"d\xE2\x80\x8F/M\xE2\x80\x8F/yyyy", "1\xE2\x80\x8F/5\xE2\x80\x8F/2024",
       CalendarDay{2024, 5, 1}},  // direction marks between the parts
      {"d/M/yyyy", "\xD9\xA1/\xD9\xA5/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4",
       CalendarDay{2024, 5, 1}},  // Arabic-Indic digits
      {"y/M/d", "２０２４/５/１", CalendarDay{2024, 5, 1}},
      {"y/M/d", " 2024/5/1 ", CalendarDay{2024, 5, 1}},
      // Another culture's form, read by the common ones.
      {"dd.MM.yyyy", "2024/5/1", CalendarDay{2024, 5, 1}},
      {"M/d/yyyy", "2024-05-01", CalendarDay{2024, 5, 1}},
      {"y/M/d", "05/01/2024", CalendarDay{2024, 5, 1}},   // the invariant culture: month first
      {"y/M/d", "13/05/2024", CalendarDay{2024, 5, 13}},  // no 13th month: day first
      {"y/M/d", "1.5.2024", CalendarDay{2024, 5, 1}},
      {"", "2024年5月1日", CalendarDay{2024, 5, 1}},
      {"EEE, MMM d, y", "2024/5/1", CalendarDay{2024, 5, 1}},  // a pattern with names: unused
      // Not a day.
      {"y/M/d", "", std::nullopt},
      {"y/M/d", "昨天", std::nullopt},
      {"y/M/d", "2024/2/30", std::nullopt},
      {"y/M/d", "2023/2/29", std::nullopt},
      {"y/M/d", "2024/2/29", CalendarDay{2024, 2, 29}},
      {"y/M/d", "1900/2/29", std::nullopt},
      {"y/M/d", "2000/2/29", CalendarDay{2000, 2, 29}},
      {"y/M/d", "2024/13/1", std::nullopt},
      {"y/M/d", "2024/0/1", std::nullopt},
      {"y/M/d", "0000/1/1", std::nullopt},
      {"y/M/d", "2024/5/1/", std::nullopt},
      {"y/M/d", "2024/5/1 10:00", std::nullopt},
      {"y/M/d", "24/5/1", std::nullopt},  // two-digit years only where the culture writes them
      {"y/M/d", "2024/123/1", std::nullopt},
      {"y/M/d", "20245/1/1", std::nullopt},
      {"y/M/d", std::string(100, '1'), std::nullopt},
  };
  for (const Case& c : cases) {
    const DateReader reader(c.pattern);
    EXPECT_EQ(reader.Read(c.text), c.day) << '"' << c.pattern << "\" \"" << c.text << '"';
  }
}

TEST(DaysInMonth, LeapYearsAndMonths) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 4), 30);
  EXPECT_EQ(DaysInMonth(2024, 12), 31);
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

}  // namespace
}  // namespace creel::logbook
