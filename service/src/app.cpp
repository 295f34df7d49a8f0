/*
 * Writes JSON log lines and converts millisecond epoch times to UTC text. Log::write adds a "ts"
 * field when one is missing and writes each line under a mutex so lines from different threads
 * never interleave. iso8601 floors negative times toward the earlier second so the millisecond
 * part stays between 0 and 999, and the date and day-start helpers build on it.
 */
#include "app.hpp"

#include <ctime>

namespace dz {

void Log::write(json line) {
  if (quiet_) return;
  // A "ts" the caller already set is kept.
  if (!line.contains("ts")) line["ts"] = iso8601(now_ms());
  // The line is serialized before the lock is taken, so the mutex only guards the stream write;
  // each line is flushed at once.
  auto text = line.dump();
  std::lock_guard lk(mu_);
  *out_ << text << '\n' << std::flush;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso8601(int64_t ms) {
  // Flooring toward earlier seconds: ms = -1 gives secs = -1 and millis = 999, which is
  // 23:59:59.999 of the day before the epoch.
  time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millis = static_cast<int>(ms - static_cast<int64_t>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

json iso_or_null(const std::optional<int64_t>& ms) {
  if (!ms) return nullptr;
  return iso8601(*ms);
}

int64_t utc_day_start(int64_t ms) {
  const int64_t day = 86400000;
  // For negative times the double modulo keeps the remainder non-negative: ms = -1 gives ms % day
  // = -1, which becomes 86399999, so the result is -86400000, the start of the previous UTC day.
  return ms >= 0 ? ms - ms % day : ms - ((ms % day) + day) % day;
}

// The first 10 characters of the ISO text are the date part.
std::string utc_date(int64_t ms) { return iso8601(ms).substr(0, 10); }

}  // namespace dz
