// The catch date: the culture's short date for a locale name, the process locale from the
// environment, and the invariant fallback.
#include "screens/short_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "tests/screens/screen_fixture.h"

namespace creel::testing {
namespace {

struct DateCase {
  const char* locale;
  int year, month, day;
  const char* expected;
};

class ShortDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ShortDate, FormatsTheCulturesShortDate) {
  const DateCase& c = GetParam();
  EXPECT_EQ(FormatShortDate(c.locale, c.year, c.month, c.day), c.expected) << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ShortDate,
    ::testing::Values(
        DateCase{"en_US", 2026, 12, 23, "12/23/2026"},
        DateCase{"de_DE", 2026, 12, 23, "23.12.2026"},
        DateCase{"zh_CN", 2026, 12, 23, "2026/12/23"}, DateCase{"en_US", 2027, 1, 5, "1/5/2027"},
        DateCase{"de_DE", 2027, 1, 5, "05.01.2027"}, DateCase{"zh_CN", 2027, 1, 5, "2027/1/5"},
        // Codeset and modifier are not part of the culture.
        DateCase{"en_US.UTF-8", 2026, 12, 23, "12/23/2026"},
        DateCase{"de_DE.UTF-8@euro", 2026, 12, 23, "23.12.2026"},
        DateCase{"zh_CN.GB18030", 2026, 12, 23, "2026/12/23"},
        // A known language with an unknown region keeps the language's form.
        DateCase{"de_ZZ", 2026, 12, 23, "23.12.2026"},
        // The invariant culture.
        DateCase{"", 2026, 12, 23, "12/23/2026"}, DateCase{"C", 2026, 12, 23, "12/23/2026"},
        DateCase{"C.UTF-8", 2027, 1, 5, "01/05/2027"},
        DateCase{"POSIX", 2026, 12, 23, "12/23/2026"},
        // Unknown or malformed names fall back to it.
        DateCase{"xx_YY", 2026, 12, 23, "12/23/2026"}, DateCase{"qq", 2027, 1, 5, "01/05/2027"},
        DateCase{"!!@@", 2026, 12, 23, "12/23/2026"},
        DateCase{"de_DE/../../etc", 2026, 12, 23, "12/23/2026"},
        DateCase{"@", 2026, 12, 23, "12/23/2026"}, DateCase{".", 2026, 12, 23, "12/23/2026"}));

TEST(ShortDatePattern, TwoLetterYearsAreWidened) {
  EXPECT_EQ(ShortDatePattern("en_US"), "M/d/yyyy");
  EXPECT_EQ(ShortDatePattern("de_DE"), "dd.MM.yyyy");
  EXPECT_EQ(ShortDatePattern("zh_CN"), "y/M/d");
  EXPECT_EQ(ShortDatePattern("C"), "MM/dd/yyyy");
  EXPECT_EQ(ShortDatePattern("xx_YY"), "MM/dd/yyyy");
}

// The day count under a culture's formatter: leap days and the century rule, the turn of the
// year, a day past the month's end running on into the next month, and years far from today.
TEST(ShortDateCalendar, DaysCountInTheGregorianCalendar) {
  EXPECT_EQ(FormatShortDate("de_DE", 2024, 2, 29), "29.02.2024");
  EXPECT_EQ(FormatShortDate("de_DE", 2000, 2, 29), "29.02.2000");
  EXPECT_EQ(FormatShortDate("de_DE", 1900, 2, 29), "01.03.1900");
  EXPECT_EQ(FormatShortDate("de_DE", 2026, 2, 31), "03.03.2026");
  EXPECT_EQ(FormatShortDate("de_DE", 2026, 12, 31), "31.12.2026");
  EXPECT_EQ(FormatShortDate("de_DE", 2027, 1, 1), "01.01.2027");
  EXPECT_EQ(FormatShortDate("de_DE", 1969, 12, 31), "31.12.1969");
  EXPECT_EQ(FormatShortDate("de_DE", 1970, 1, 1), "01.01.1970");
  EXPECT_EQ(FormatShortDate("de_DE", 9999, 12, 31), "31.12.9999");
  EXPECT_EQ(FormatShortDate("de_DE", 40000, 2, 29), "29.02.40000");
}

TEST(ShortDateInput, OutOfRangeDatesAreRefused) {
  EXPECT_THROW((void)FormatShortDate("en_US", 2026, 13, 1), std::invalid_argument);
  EXPECT_THROW((void)FormatShortDate("", 2026, 1, 0), std::invalid_argument);
}

TEST(ProcessLocale, LcAllThenLcTimeThenLang) {
  const ScopedEnv all("LC_ALL", nullptr);
  const ScopedEnv time("LC_TIME", nullptr);
  const ScopedEnv lang("LANG", nullptr);
  EXPECT_EQ(ProcessLocaleName(), "");
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(ProcessLocaleName(), "zh_CN.UTF-8");
  ::setenv("LC_TIME", "de_DE.UTF-8", 1);
  EXPECT_EQ(ProcessLocaleName(), "de_DE.UTF-8");
  ::setenv("LC_ALL", "", 1);  // empty counts as not set
  EXPECT_EQ(ProcessLocaleName(), "de_DE.UTF-8");
  ::setenv("LC_ALL", "en_US", 1);
  EXPECT_EQ(ProcessLocaleName(), "en_US");
}

// Today is worked out here from the UTC clock and the zone's fixed offset, in each culture's
// form written out by hand. The zone lies fourteen hours east of UTC, so that for most of the
// day its date is not UTC's: a date read in UTC, or without the zone, fails.
TEST(ShortDateToday, IsTodayInTheProcessCulture) {
  struct ZoneReset {  // the C library reads TZ again when the test ends
    ~ZoneReset() { ::tzset(); }
  } reset;
  const ScopedEnv zone("TZ", "CRL-14");
  ::tzset();
  const struct {
    const char* locale;
    const char* format;  // day, month, year in this order for %d's
    bool dayFirst;
  } cultures[] = {
      {"de_DE.UTF-8", "%02d.%02d.%04d", true},
      {"en_US.UTF-8", "%d/%d/%04d", false},
      {"C", "%02d/%02d/%04d", false},
  };
  for (const auto& c : cultures) {
    SCOPED_TRACE(c.locale);
    const ScopedEnv all("LC_ALL", c.locale);
    bool compared = false;
    for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
      const std::time_t before = std::time(nullptr);
      const std::string today = ShortDateToday();
      const std::time_t after = std::time(nullptr);
      std::tm first{};
      std::tm last{};
      const std::time_t east = 14 * 3600;
      const std::time_t beforeThere = before + east;
      const std::time_t afterThere = after + east;
      gmtime_r(&beforeThere, &first);
      gmtime_r(&afterThere, &last);
      if (first.tm_mday != last.tm_mday) continue;  // midnight passed in between: once more
      compared = true;
      char expected[32];
      const int day = first.tm_mday;
      const int month = first.tm_mon + 1;
      std::snprintf(expected, sizeof expected, c.format, c.dayFirst ? day : month,
                    c.dayFirst ? month : day, first.tm_year + 1900);
      EXPECT_EQ(today, expected);
    }
    EXPECT_TRUE(compared);
  }
}

}  // namespace
}  // namespace creel::testing
