// Dashboard payload and the two analytics answers, computed from the user's stored history.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kMaxOffsetMin = 14 * 60;

// The page draws its heatmaps on the computer's own calendar and sends its offset from UTC
// ("utc_offset", minutes east of Greenwich); without one the days stay UTC days.
int64_t utc_offset_ms(const httplib::Request& req) {
  if (!req.has_param("utc_offset")) return 0;
  auto text = req.get_param_value("utc_offset");
  char* end = nullptr;
  long long minutes = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0') return 0;
  return std::clamp<long long>(minutes, -kMaxOffsetMin, kMaxOffsetMin) * 60000;
}

// Events per calendar date on the caller's calendar.
json local_date_counts(Db& db, const char* sql, int64_t uid, int64_t since, int64_t offset) {
  json out = json::object();
  auto st = db.prepare(sql);
  st.bind_all(uid, since);
  while (st.step()) {
    auto key = utc_date(st.i64(0) + offset);
    out[key] = out.value(key, 0) + 1;
  }
  return out;
}

const char* kReviewTimes =
    "SELECT reviewed_at FROM review_log WHERE user_id = ? AND reviewed_at >= ?";
const char* kAnswerTimes =
    "SELECT created_at FROM qbank_attempts WHERE user_id = ? AND created_at >= ?";

}  // namespace

void register_dashboard_routes(Routes& r) {
  r.get("/api/mobile/dashboard/", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto db = app.db();
    auto now = now_ms();
    auto out = dashboard_payload(*db, uid, now);
    if (auto offset = utc_offset_ms(req); offset != 0) {
      out["charts"]["heatmap_data"] =
          local_date_counts(*db, kReviewTimes, uid, now - 365 * kDayMs, offset);
      out["charts"]["qbank_heatmap_data"] =
          local_date_counts(*db, kAnswerTimes, uid, now - 365 * kDayMs, offset);
    }
    return out;
  });
  r.get("/api/mobile/analytics/pulse/", [](const httplib::Request&, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return pulse_analytics(*db, uid, now_ms());
  });
  r.get("/api/mobile/analytics/qbank/", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto db = app.db();
    auto now = now_ms();
    auto out = qbank_analytics(*db, uid, now);
    if (auto offset = utc_offset_ms(req); offset != 0)
      out["data"]["qbank_heatmap_data"] =
          local_date_counts(*db, kAnswerTimes, uid, now - 365 * kDayMs, offset);
    return out;
  });
}

}  // namespace dz
