// The catch date: today's date in the short date form of the process's current culture.
//
// The culture is the process locale: the first non-empty of LC_ALL, LC_TIME and LANG, without
// its codeset (".UTF-8") and modifier ("@euro"). An empty name, "C" and "POSIX" mean the invariant
// culture, whose short date is "MM/dd/yyyy". Any other name takes ICU's short date pattern for
// that locale with a two-letter year widened to four (en_US "M/d/yyyy", de_DE "dd.MM.yyyy",
// zh_CN "y/M/d"). A locale that ICU has no data for falls back to the invariant culture.
// Nothing here throws for a bad locale name.
//
// Ownership: formatters are cached per locale name inside this module, for the process's life.
// Threads: every function may be called from any thread (the cache has its own lock).
#pragma once

#include <string>
#include <string_view>

namespace creel {

// The invariant culture's short date pattern.
inline constexpr std::string_view kInvariantShortDatePattern = "MM/dd/yyyy";

// The process locale's name as the environment gives it ("" when none of the three is set).
[[nodiscard]] std::string ProcessLocaleName();

// The short date pattern used for a locale name (see above).
[[nodiscard]] std::string ShortDatePattern(std::string_view localeName);

// A calendar date (Gregorian year, month 1-12, day 1-31) in a locale's short date form. Throws
// std::invalid_argument for a month or day out of range.
[[nodiscard]] std::string FormatShortDate(std::string_view localeName, int year, int month,
                                          int day);

// Today's local date in the process locale's short date form.
[[nodiscard]] std::string ShortDateToday();

}  // namespace creel
