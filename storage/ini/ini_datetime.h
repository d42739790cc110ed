// Conversions between the INI store's text values and local date-times ("MM/dd/yyyy HH:mm:ss"
// written; several date and time forms read).
// Stateless; any thread (ParseDateTime reads the process's time zone for a text with a zone).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace creel::ini_detail {

// "MM/dd/yyyy HH:mm:ss"; none for a year outside 1 to 9999.
[[nodiscard]] std::optional<std::string> FormatDateTime(std::chrono::local_seconds value);
// "M/d/yyyy" or ISO 8601 ("yyyy-MM-dd", "yyyy/MM/dd") dates, each optionally followed by a time
// ("H:mm", "H:mm:ss", fractions of a second dropped) after white space or "T", or a time alone
// (on 1 January of year 1); white space around every part; a time zone ("Z", "+hh:mm") after
// the time converts to local time.
[[nodiscard]] std::optional<std::chrono::local_seconds> ParseDateTime(std::string_view text);

}  // namespace creel::ini_detail
