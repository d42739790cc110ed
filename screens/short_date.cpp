#include "screens/short_date.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ures.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace creel {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE".
std::string StripCodesetAndModifier(std::string_view name) {
  const auto cut = name.find_first_of(".@");
  return std::string(name.substr(0, cut));
}

bool IsInvariantName(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX";
}

// Locale names are letters, digits, "_" and "-"; anything else is not handed to ICU.
bool IsPlainLocaleName(const std::string& name) {
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Widens every run of exactly two 'y' outside quoted literals to four.
std::string WidenTwoDigitYear(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size() + 2);
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    if (!quoted && c == 'y') {
      std::size_t run = 0;
      while (i + run < pattern.size() && pattern[i + run] == 'y') ++run;
      out.append(run == 2 ? 4 : run, 'y');
      i += run;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Days from 1970-01-01 to a Gregorian date, for any year, month 1-12 and day 1-31. A day past
// the month's end runs on into the next month (31 February is 3 March, or 2 March in a leap
// year). The calendar repeats every 400 years, so the year is brought into <chrono>'s range
// (-32767 to 32767) first and the whole cycles are added back as days.
long long DaysSinceEpoch(int year, int month, int day) {
  constexpr long long kDaysPer400Years = 146097;
  const long long cycles = year / 400;
  const std::chrono::year_month first{std::chrono::year{year % 400},
                                      std::chrono::month{static_cast<unsigned>(month)}};
  const std::chrono::sys_days date = std::chrono::sys_days{first / 1} + std::chrono::days{day - 1};
  return date.time_since_epoch().count() + cycles * kDaysPer400Years;
}

// A locale's formatter, or nullptr for the invariant culture.
struct Culture {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::string pattern;  // UTF-8
};

std::unique_ptr<Culture> MakeCulture(const std::string& name) {
  auto culture = std::make_unique<Culture>();
  culture->pattern = std::string(kInvariantShortDatePattern);
  if (IsInvariantName(name) || !IsPlainLocaleName(name)) return culture;

  const icu::Locale locale(name.c_str());
  if (locale.isBogus()) return culture;
  // A locale ICU has no data for resolves to the root bundle alone.
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, locale.getName(), &status);
  if (bundle != nullptr) ures_close(bundle);
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING) return culture;

  std::unique_ptr<icu::DateFormat> shortFormat(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(shortFormat.get());
  if (simple == nullptr) return culture;
  icu::UnicodeString icuPattern;
  simple->toPattern(icuPattern);
  std::string pattern;
  icuPattern.toUTF8String(pattern);
  pattern = WidenTwoDigitYear(pattern);

  status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                        locale, status);
  if (U_FAILURE(status)) return culture;
  format->setTimeZone(*icu::TimeZone::getGMT());
  culture->format = std::move(format);
  culture->pattern = std::move(pattern);
  return culture;
}

std::mutex g_mutex;
std::map<std::string, std::unique_ptr<Culture>, std::less<>> g_cultures;

// Looks the culture up (making it on first use); call with g_mutex held.
const Culture& CultureFor(std::string_view localeName) {
  const std::string name = StripCodesetAndModifier(localeName);
  auto found = g_cultures.find(name);
  if (found == g_cultures.end()) found = g_cultures.emplace(name, MakeCulture(name)).first;
  return *found->second;
}

}  // namespace

std::string ProcessLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string ShortDatePattern(std::string_view localeName) {
  const std::lock_guard lock(g_mutex);
  return CultureFor(localeName).pattern;
}

std::string FormatShortDate(std::string_view localeName, int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    throw std::invalid_argument("not a calendar date: month " + std::to_string(month) + ", day " +
                                std::to_string(day));
  }
  const std::lock_guard lock(g_mutex);
  const Culture& culture = CultureFor(localeName);
  if (culture.format == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    return text;
  }
  // Noon of that day in GMT, formatted in GMT: the day cannot shift.
  const UDate when = static_cast<UDate>(DaysSinceEpoch(year, month, day)) * U_MILLIS_PER_DAY +
                     U_MILLIS_PER_DAY / 2;
  icu::UnicodeString formatted;
  culture.format->format(when, formatted);
  std::string out;
  formatted.toUTF8String(out);
  return out;
}

std::string ShortDateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatShortDate(ProcessLocaleName(), local.tm_year + 1900, local.tm_mon + 1,
                         local.tm_mday);
}

}  // namespace creel
