/*
 * Chooses the storage back end by the form of the location string and supplies the UTC time text
 * for stored rows.
 */
#include "server/feedback_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "server/postgres_feedback_store.h"
#include "server/sqlite_feedback_store.h"

namespace creel::server {

bool IsPostgresUri(std::string_view location) noexcept {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<FeedbackStore> OpenFeedbackStore(const std::string& location,
                                                 FeedbackStore::OpenMode mode) {
  // The prefix match is case-sensitive, and a location with neither prefix is taken as an SQLite
  // path.
  if (IsPostgresUri(location)) return std::make_unique<PostgresFeedbackStore>(location, mode);
  return std::make_unique<SqliteFeedbackStore>(location, mode);
}

std::string UtcTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Milliseconds and seconds come from the same clock reading, so the fraction belongs to the
  // printed second: 1,250 ms since the epoch gives second 1 and .250.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms));
  return buffer;
}

}  // namespace creel::server
