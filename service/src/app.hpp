/*
 * Declares the state the service shares: configuration, data directory, database pool, login
 * limiter, logger and the password hash cost. It also declares the time helpers. A Log writes to
 * the stream it was built with, which must outlive it, and can be silenced with set_quiet. App::db
 * hands out leases from the pool, so pool must be set before it is called.
 */
#pragma once
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "auth.hpp"
#include "config.hpp"
#include "db.hpp"

namespace dz {

using json = nlohmann::json;

// One JSON object per line; callers never pass tokens, passwords or secrets.
class Log {
 public:
  explicit Log(std::ostream& out = std::cout) : out_(&out) {}
  void write(json line);
  void set_quiet(bool q) { quiet_ = q; }

 private:
  std::mutex mu_;
  // Stored as a pointer to the stream given to the constructor; the Log does not own it.
  std::ostream* out_;
  bool quiet_ = false;
};

struct App {
  Config cfg;
  std::filesystem::path data_dir;
  std::unique_ptr<DbPool> pool;
  LoginLimiter limiter;
  Log log;
  // This defaults to the production cost from auth.hpp and is kept as a field so it can be set per
  // App.
  int pbkdf2_iterations = kPasswordIterations;

  DbPool::Lease db() { return pool->acquire(); }
};

int64_t now_ms();
std::string iso8601(int64_t ms);  // "2026-12-15T06:13:36.000Z"
json iso_or_null(const std::optional<int64_t>& ms);
int64_t utc_day_start(int64_t ms);
std::string utc_date(int64_t ms);  // "YYYY-MM-DD"

}  // namespace dz
