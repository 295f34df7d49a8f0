// Sync endpoints: what devices push, and the delta they pull.
#include "routes/routes.hpp"
#include "sync/delta.hpp"
#include "sync/push.hpp"

namespace dz {

namespace {

sync::Pusher pusher(DbPool::Lease& db) {
  return {*db, current_user(), request_context().token_id, now_ms()};
}

json study_sync(const httplib::Request& req, App& app) {
  current_user();
  auto body = body_json(req);
  auto db = app.db();
  return pusher(db).grades(body);
}

json qbank_sync(const httplib::Request& req, App& app) {
  current_user();
  auto body = body_json(req);
  auto db = app.db();
  return pusher(db).answers(body);
}

json qbank_restart(const httplib::Request& req, App& app) {
  current_user();
  const int64_t chapter = path_id(req);
  auto db = app.db();
  return pusher(db).restart_chapter(chapter);
}

json card_action(const httplib::Request& req, App& app) {
  current_user();
  auto body = body_json(req);
  auto db = app.db();
  return pusher(db).card_action(body);
}

json deck_options(const httplib::Request& req, App& app) {
  current_user();
  const int64_t deck = path_id(req);
  auto body = body_json(req);
  auto db = app.db();
  return pusher(db).deck_options(deck, body);
}

// Answers 304 without a body when the device already holds exactly this answer.
void delta(const httplib::Request& req, httplib::Response& res, App& app) {
  request_context().route = "/api/mobile/sync/delta/";
  const int64_t uid = current_user();
  auto body = body_json(req);
  request_context().step = "read request";
  auto request = sync::parse_delta_request(body);
  auto db = app.db();
  sync::DeltaContext ctx{*db, uid, request_context().token_id, now_ms()};
  request_context().step = "apply updates";
  json rejected = sync::apply_updates(ctx, request);
  request_context().step = "build answer";
  auto answer = sync::build_delta(ctx, request, rejected);
  sync::remember_delivery(*db, ctx.token_id, answer.newest_reset_id, ctx.now);
  res.set_header("ETag", answer.etag);
  if (rejected.empty() && req.has_header("If-None-Match") &&
      sync::etag_matches(req.get_header_value("If-None-Match"), answer.etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  // The service runs on the same machine as the app: compressing tens of megabytes costs
  // far more than sending them over loopback, and this content type is left uncompressed.
  res.set_content(std::move(answer.text), "application/json; charset=utf-8");
}

}  // namespace

void register_sync_routes(Routes& r) {
  r.post("/api/mobile/study/sync/", study_sync);
  r.post("/api/mobile/qbank/sync/", qbank_sync);
  r.post(R"(/api/mobile/qbank/restart/(\d+)/)", qbank_restart);
  r.post("/api/mobile/study/card/action/", card_action);
  r.post(R"(/api/mobile/deck/(\d+)/options/)", deck_options);
  App& app = r.app();
  r.server().Post(
      "/api/mobile/sync/delta/",
      [&app](const httplib::Request& req, httplib::Response& res) { delta(req, res, app); });
}

}  // namespace dz
