/*
 * Turns loosely typed client JSON into checked values and gives the sync code two database
 * helpers. Each member reader looks up one key and either returns a value of the asked type and
 * range, falls back where a fallback is given and the member is absent or null, or throws BadItem
 * whose message quotes the key. parse_time maps an integer, a float or an ISO 8601 text to epoch
 * milliseconds, and ReadSnapshot wraps reads in one transaction.
 */
#include "sync/sync_util.hpp"

#include <charconv>
#include <cmath>
#include <ctime>

namespace dz::sync {

namespace {

// Reads exactly n decimal digits from pos into out; it fails if the text is too short or a
// character is not a digit, leaving out partly filled.
bool digits(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string where(const char* key) { return std::string("'") + key + "'"; }

}  // namespace

std::optional<int64_t> parse_time(const json& v) {
  // Numbers are already milliseconds; a float is rounded halves away from zero (1.5 gives 2), and
  // infinity or NaN is refused.
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<int64_t>(std::llround(d));
  }
  if (!v.is_string()) return std::nullopt;
  const auto s = v.get<std::string>();
  int Y, M, D, h = 0, m = 0, sec = 0;
  if (!digits(s, 0, 4, Y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
      !digits(s, 8, 2, D))
    return std::nullopt;
  size_t p = 10;
  int64_t ms = 0, offset_min = 0;
  // The time part is optional after a T or a space; a date alone means midnight UTC.
  if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
    if (!digits(s, p + 1, 2, h) || s.size() < p + 6 || s[p + 3] != ':' || !digits(s, p + 4, 2, m))
      return std::nullopt;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!digits(s, p + 1, 2, sec)) return std::nullopt;
      p += 3;
      if (p < s.size() && s[p] == '.') {
        p++;
        // Fraction digits get the weights 100, 10, 1, so .5 gives 500 ms and .123 gives 123; from
        // the fourth digit on the weight is 0, so longer fractions pass but add nothing.
        int64_t scale = 100;
        size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          ms += (s[p] - '0') * scale;
          scale /= 10;
          p++;
        }
        if (p == start) return std::nullopt;
      }
    }
    if (p < s.size() && s[p] == 'Z') {
      p++;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      int oh, om;
      int sign = s[p] == '-' ? -1 : 1;
      if (!digits(s, p + 1, 2, oh)) return std::nullopt;
      size_t q = p + 3;
      if (q < s.size() && s[q] == ':') q++;
      if (!digits(s, q, 2, om)) return std::nullopt;
      offset_min = sign * (oh * 60 + om);
      p = q + 2;
    }
  }
  // Range checks run only once the whole text is consumed, so any trailing character fails.
  if (p != s.size() || M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, so the server's time zone has no effect.
  auto secs = static_cast<int64_t>(timegm(&tm));
  return (secs - offset_min * 60) * 1000 + ms;
}

int64_t req_id(const json& o, const char* key) {
  auto it = o.find(key);
  if (it != o.end()) {
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    if (it->is_string()) {
      const auto s = it->get<std::string>();
      int64_t v = 0;
      // from_chars must consume the whole text: " 12", "+12" and "12a" fail, a minus sign fails
      // the positive test, and an int64 overflow reports an error.
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0) return v;
    }
  }
  throw BadItem(where(key) + " must be a positive integer id.");
}

int64_t int_in(const json& o, const char* key, int64_t lo, int64_t hi,
               std::optional<int64_t> fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw BadItem(where(key) + " is required.");
  }
  int64_t v;
  if (it->is_number_integer()) {
    v = it->get<int64_t>();
  } else if (it->is_number_float() && std::isfinite(it->get<double>()) &&
             std::floor(it->get<double>()) == it->get<double>()) {
    v = static_cast<int64_t>(it->get<double>());
  } else {
    throw BadItem(where(key) + " must be an integer.");
  }
  if (v < lo || v > hi)
    throw BadItem(where(key) + " must be between " + std::to_string(lo) + " and " +
                  std::to_string(hi) + ".");
  return v;
}

double real_in(const json& o, const char* key, double lo, double hi,
               std::optional<double> fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw BadItem(where(key) + " is required.");
  }
  if (!it->is_number() || !std::isfinite(it->get<double>()))
    throw BadItem(where(key) + " must be a number.");
  double v = it->get<double>();
  if (v < lo || v > hi) throw BadItem(where(key) + " is out of range.");
  return v;
}

bool flag(const json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // Besides true and false, only the integers 0 and 1 are accepted.
  if (it->is_number_integer() && (it->get<int64_t>() == 0 || it->get<int64_t>() == 1))
    return it->get<int64_t>() == 1;
  throw BadItem(where(key) + " must be a boolean.");
}

std::string text(const json& o, const char* key, size_t max_len, const std::string& fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw BadItem(where(key) + " must be a text.");
  auto s = it->get<std::string>();
  // The limit counts bytes, so a non-ASCII character uses several.
  if (s.size() > max_len) throw BadItem(where(key) + " is too long.");
  return s;
}

int64_t current_sequence(Db& db) {
  return db.scalar("SELECT value FROM sync_sequence WHERE id = 1").value_or(0);
}

// A plain BEGIN is deferred in SQLite: the snapshot starts at the first read inside and lasts
// until COMMIT.
ReadSnapshot::ReadSnapshot(Db& db) : db_(db) { db_.exec("BEGIN"); }
ReadSnapshot::~ReadSnapshot() {
  // A destructor that throws would end the program, so COMMIT errors are swallowed.
  try {
    db_.exec("COMMIT");
  } catch (...) {
  }
}

}  // namespace dz::sync
