/*
 * Converts between date-time text and std::chrono::local_seconds. Reading makes one forward pass
 * with a Scanner: ParseDateTime picks the grammar from the separator after the first number,
 * ParseTime and ParseDateAndTime fill a Civil, ParseZone takes an optional offset, and LocalTimeOf
 * turns the result into seconds. Ill-formed text, or a year outside 1 to 9999, gives nullopt.
 * FormatDateTime writes the month-first form, which ParseDateTime reads back to the same value.
 */
#include "storage/ini/ini_datetime.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "storage/ini/ini_chars.h"

namespace creel::ini_detail {

namespace {

// Days from 1970-01-01 to a date that is a real calendar date (year::ok() and ymd.ok()).
std::int64_t DaysSinceEpoch(const std::chrono::year_month_day& date) noexcept {
  return std::chrono::local_days{date}.time_since_epoch().count();
}

// A cursor that only moves forward over text it does not own. A failed Take consumes nothing, but
// a failed Number may already have consumed digits, so callers give up or start a new Scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : m_S(s) {}
  // NUL counts as white space here, so text padded with NULs still reaches AtEnd.
  void SkipWhite() {
    while (m_P < m_S.size() && (IsNumWhite(m_S[m_P]) || m_S[m_P] == '\0')) ++m_P;
  }
  [[nodiscard]] bool AtEnd() const { return m_P >= m_S.size(); }
  [[nodiscard]] char Peek() const { return m_P < m_S.size() ? m_S[m_P] : '\0'; }
  bool Take(char c) {
    // Peek gives '\0' at the end as well as for a real NUL; AtEnd tells them apart and keeps m_P
    // within the text.
    if (Peek() != c || AtEnd()) return false;
    ++m_P;
    return true;
  }
  // Up to maxDigits digits; gives the count read (0: none) and the value.
  int Number(int maxDigits, int& value) {
    int count = 0;
    value = 0;
    while (count < maxDigits && m_P < m_S.size() && IsDigit(m_S[m_P])) {
      value = value * 10 + (m_S[m_P++] - '0');
      ++count;
    }
    return count;
  }
  [[nodiscard]] std::size_t Pos() const { return m_P; }

 private:
  std::string_view m_S;
  std::size_t m_P = 0;
};

// The defaults fill in what the text leaves out: a date alone is midnight, a time alone falls on 1
// January of year 1.
struct Civil {
  int year = 1;
  unsigned month = 1;
  unsigned day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The date part of c; ok() only for a real calendar date.
std::chrono::year_month_day CivilDate(const Civil& c) noexcept {
  return {std::chrono::year{c.year}, std::chrono::month{c.month}, std::chrono::day{c.day}};
}

// "H:mm[:ss[.fff]]" with white space around the separators.
bool ParseTime(Scanner& sc, Civil& c) {
  int h = 0;
  int m = 0;
  int s = 0;
  if (sc.Number(2, h) == 0) return false;
  sc.SkipWhite();
  if (!sc.Take(':')) return false;
  sc.SkipWhite();
  if (sc.Number(2, m) != 2) return false;
  sc.SkipWhite();
  if (sc.Take(':')) {
    sc.SkipWhite();
    if (sc.Number(2, s) != 2) return false;
    if (sc.Take('.')) {
      int digit = 0;
      if (sc.Number(1, digit) == 0) return false;
      // Digits of the fraction are checked but dropped: "10:00:00.999" gives 10:00:00.
      while (sc.Number(1, digit) == 1) {
      }
    }
  }
  // Checked before c is written, so a refused time leaves c as it was. 24:00 and second 60 are
  // refused.
  if (h > 23 || m > 59 || s > 59) return false;
  c.hour = h;
  c.minute = m;
  c.second = s;
  return true;
}

}  // namespace

std::optional<std::string> FormatDateTime(std::chrono::local_seconds value) {
  using namespace std::chrono;
  // floor, not truncation, keeps the time of day non-negative before 1970: -1 s gives day -1 and
  // 86399 s, printed as 12/31/1969 23:59:59.
  const local_days day = floor<days>(value);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) return std::nullopt;
  const auto secs = (value - day).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02d:%02d:%02d",
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), y,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return std::string(buf);
}

namespace {

// The date after its first number (`first`, of `firstDigits` digits) and its separator:
// yyyy-MM-dd, yyyy/MM/dd or M/d/yyyy; then a time after "T" or after white space.
bool ParseDateAndTime(Scanner& sc, int first, int firstDigits, char sep, Civil& c, bool& hasTime) {
  int a = 0;
  int b = 0;
  sc.Take(sep);
  sc.SkipWhite();
  // The digit count decides the order: "2024/03/05" is year first, "3/5/2024" month first.
  if (firstDigits == 4) {  // yyyy-MM-dd or yyyy/MM/dd
    if (sc.Number(2, a) == 0) return false;
    sc.SkipWhite();
    if (!sc.Take(sep)) return false;
    sc.SkipWhite();
    if (sc.Number(2, b) == 0) return false;
    c.year = first;
    c.month = static_cast<unsigned>(a);
    c.day = static_cast<unsigned>(b);
  } else {  // M/d/yyyy
    if (sep != '/' || firstDigits > 2) return false;
    if (sc.Number(2, a) == 0) return false;
    sc.SkipWhite();
    if (!sc.Take('/')) return false;
    sc.SkipWhite();
    if (sc.Number(4, b) != 4) return false;
    c.year = b;
    c.month = static_cast<unsigned>(first);
    c.day = static_cast<unsigned>(a);
  }
  // Refuses dates such as 2023-02-29; DaysSinceEpoch relies on a real date.
  if (c.year < 1 || !CivilDate(c).ok()) return false;
  const std::size_t beforeGap = sc.Pos();
  sc.SkipWhite();
  const bool gap = sc.Pos() != beforeGap;
  // After a gap, only a digit starts a time. Anything else is left for the caller, whose end check
  // refuses it.
  if (sc.Take('T') || (gap && IsDigit(sc.Peek()) && !sc.AtEnd())) {
    sc.SkipWhite();
    if (!ParseTime(sc, c)) return false;
    hasTime = true;
  }
  return true;
}

// An optional time zone after a time ("Z", or +hh[:mm] / -hh[:mm]); false when one is there
// but ill-formed.
bool ParseZone(Scanner& sc, bool hasTime, std::optional<int>& offsetMinutes) {
  // A zone needs a time before it; after a bare date the "Z" stays unread and the text is refused.
  if (hasTime && sc.Take('Z')) {
    offsetMinutes = 0;
  } else if (hasTime && (sc.Peek() == '+' || sc.Peek() == '-') && !sc.AtEnd()) {
    const bool negative = sc.Peek() == '-';
    sc.Take(sc.Peek());
    int hh = 0;
    int mm = 0;
    if (sc.Number(2, hh) != 2) return false;
    sc.Take(':');
    if (IsDigit(sc.Peek()) && !sc.AtEnd() && sc.Number(2, mm) != 2) return false;
    if (hh > 14 || mm > 59) return false;
    // "-05:30" gives -(5 * 60 + 30) = -330.
    offsetMinutes = (negative ? -1 : 1) * (hh * 60 + mm);
  }
  return true;
}

// The local time of `c`; with an offset, `c` is a moment in UTC shown as the local time of
// this machine.
std::optional<std::chrono::local_seconds> LocalTimeOf(const Civil& c,
                                                      std::optional<int> offsetMinutes) {
  const std::int64_t days = DaysSinceEpoch(CivilDate(c));
  std::int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  if (offsetMinutes) {
    // Local time minus offset is UTC: 02:00 at +02:00 on 1970-01-01 is 7200 - 120 * 60 = 0.
    const std::time_t utc = static_cast<std::time_t>(seconds - std::int64_t{*offsetMinutes} * 60);
    std::tm local{};
    if (!::localtime_r(&utc, &local)) return std::nullopt;
    const int y = local.tm_year + 1900;
    // The shift to UTC and local time can carry a date near either limit out of the range.
    if (y < 1 || y > 9999) return std::nullopt;
    using std::chrono::day;
    using std::chrono::month;
    using std::chrono::year;
    const std::chrono::year_month_day date{year{y}, month{static_cast<unsigned>(local.tm_mon + 1)},
                                           day{static_cast<unsigned>(local.tm_mday)}};
    seconds =
        DaysSinceEpoch(date) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  return std::chrono::local_seconds{std::chrono::seconds{seconds}};
}

}  // namespace

std::optional<std::chrono::local_seconds> ParseDateTime(std::string_view text) {
  Scanner sc(text);
  Civil c;
  bool hasTime = false;
  sc.SkipWhite();
  int first = 0;
  const int firstDigits = sc.Number(4, first);
  if (firstDigits == 0) return std::nullopt;
  sc.SkipWhite();
  const char sep = sc.Peek();
  if (sep == ':') {
    // A time alone.
    sc = Scanner(text);
    // Rescans from the start because the first number was read with up to four digits, while an
    // hour has at most two: "123:45" is refused.
    sc.SkipWhite();
    if (!ParseTime(sc, c)) return std::nullopt;
    hasTime = true;
  } else if (sep == '-' || sep == '/') {
    if (!ParseDateAndTime(sc, first, firstDigits, sep, c, hasTime)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  sc.SkipWhite();
  std::optional<int> offsetMinutes;
  if (!ParseZone(sc, hasTime, offsetMinutes)) return std::nullopt;
  sc.SkipWhite();
  if (!sc.AtEnd()) return std::nullopt;
  return LocalTimeOf(c, offsetMinutes);
}

}  // namespace creel::ini_detail
