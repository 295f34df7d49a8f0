// Dashboard payload and the two analytics answers, computed from the user's stored history.
#include <cstdlib>
#include <string>

#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

// The page draws its heatmaps on the computer's own calendar and sends its offset from UTC
// ("utc_offset", minutes east of Greenwich); without one the days stay UTC days.
int64_t request_offset(const httplib::Request& req) {
  if (!req.has_param("utc_offset")) return 0;
  auto text = req.get_param_value("utc_offset");
  char* end = nullptr;
  long long minutes = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0') return 0;
  return utc_offset_ms(minutes);
}

}  // namespace

void register_dashboard_routes(Routes& r) {
  r.get("/api/mobile/dashboard/", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return dashboard_payload(*db, uid, now_ms(), request_offset(req));
  });
  r.get("/api/mobile/analytics/pulse/", [](const httplib::Request&, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return pulse_analytics(*db, uid, now_ms());
  });
  r.get("/api/mobile/analytics/qbank/", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return qbank_analytics(*db, uid, now_ms(), request_offset(req));
  });
}

}  // namespace dz
