// Sign-in, sign-out and the profile the app keeps.
#include <algorithm>

#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

json login(const httplib::Request& req, App& app) {
  json body = body_json(req);
  // A missing or non-string field becomes empty and is then refused with the required-fields
  // message.
  auto username =
      body.value("username", json()).is_string() ? body["username"].get<std::string>() : "";
  auto password =
      body.value("password", json()).is_string() ? body["password"].get<std::string>() : "";
  auto trimmed = username;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  // For an all-whitespace name, the first erase empties the string and find_last_not_of gives
  // npos, whose +1 wraps to 0, so nothing more is erased.
  trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
  if (trimmed.empty() || password.empty())
    throw ApiError(400, "Username/email and password are required.");
  if (trimmed.size() > 254 || password.size() > 1024)
    throw ApiError(400, "Invalid username/email or password.");

  std::string account = trimmed;
  // The limiter key is lowercased, so case variants of one name share a failure count; the SQL
  // lookup still uses the trimmed text as typed.
  std::transform(account.begin(), account.end(), account.begin(), ::tolower);
  auto now = now_ms();
  // The wait is rounded up to whole minutes, so 61 gives 2.
  if (auto wait = app.limiter.blocked_for(account, req.remote_addr, now))
    throw ApiError(429, "Too many failed sign-in attempts. Try again in " +
                            std::to_string((wait + 59) / 60) + " minute(s).");

  int64_t user_id = 0;
  std::string stored;
  {
    auto db = app.db();
    // One field matches either column, so the same input works as a username or as an email.
    auto st = db->prepare("SELECT id, password_hash FROM users WHERE username = ? OR email = ?");
    st.bind_all(trimmed, trimmed);
    if (st.step()) {
      user_id = st.i64(0);
      stored = st.text(1);
    }
  }
  // The hash runs without holding a connection; it is slow on purpose.
  bool ok = false;
  // An unknown name still calls burn_password_time, so both branches pass through a password step
  // before the same 400.
  if (user_id)
    ok = verify_password(password, stored);
  else
    burn_password_time();
  if (!ok) {
    // Failures are recorded against both the account key and the client address.
    app.limiter.record_failure(account, req.remote_addr, now);
    app.log.write({{"event", "login_failed"}, {"rid", request_context().request_id}});
    throw ApiError(400, "Invalid username/email or password.");
  }
  app.limiter.record_success(account);
  auto db = app.db();
  auto token = issue_token(*db, user_id);
  // Setting the context user lets the access log line name the account that just signed in.
  request_context().user_id = user_id;
  return {{"token", token}, {"user", user_profile(*db, user_id)}};
}

json logout(const httplib::Request&, App& app) {
  current_user();
  auto db = app.db();
  // Revokes only the token this request used; other sessions of the same user stay valid.
  revoke_token(*db, request_context().token_id);
  return {{"status", "success"}};
}

json profile(const httplib::Request&, App& app) {
  auto uid = current_user();
  auto db = app.db();
  return {{"user", user_profile(*db, uid)}};
}

}  // namespace

void register_account_routes(Routes& r) {
  r.post("/api/mobile/login/", login);
  r.post("/api/mobile/logout/", logout);
  r.get("/api/mobile/profile/", profile);
}

}  // namespace dz
