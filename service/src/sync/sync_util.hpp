#pragma once
// Small pieces shared by the push endpoints and the delta: reading client values strictly,
// times, and the read snapshot.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "app.hpp"

namespace dz::sync {

constexpr int64_t kDayMs = 86400000;

// A client value that cannot be used; the message names the field.
class BadItem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Milliseconds from an ISO 8601 text ("2026-12-15T06:13:36.123Z", offsets allowed) or a number.
std::optional<int64_t> parse_time(const json& v);

// Strict member readers; `fallback` is used when the member is absent or null.
int64_t req_id(const json& o, const char* key);  // positive integer (or its digits as text)
int64_t int_in(const json& o, const char* key, int64_t lo, int64_t hi,
               std::optional<int64_t> fallback = std::nullopt);
double real_in(const json& o, const char* key, double lo, double hi,
               std::optional<double> fallback = std::nullopt);
bool flag(const json& o, const char* key, bool fallback);
std::string text(const json& o, const char* key, size_t max_len, const std::string& fallback);

// The newest value of the change sequence (progress rows and mistake records).
int64_t current_sequence(Db& db);

// BEGIN (deferred) ... COMMIT: every read inside sees one snapshot.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Db& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Db& db_;
};

}  // namespace dz::sync
