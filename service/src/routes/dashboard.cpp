// Dashboard payload and the two analytics answers, computed from the user's stored history.
#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

void register_dashboard_routes(Routes& r) {
  r.get("/api/mobile/dashboard/", [](const httplib::Request&, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return dashboard_payload(*db, uid, now_ms());
  });
  r.get("/api/mobile/analytics/pulse/", [](const httplib::Request&, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return pulse_analytics(*db, uid, now_ms());
  });
  r.get("/api/mobile/analytics/qbank/", [](const httplib::Request&, App& app) {
    auto uid = current_user();
    auto db = app.db();
    return qbank_analytics(*db, uid, now_ms());
  });
}

}  // namespace dz
