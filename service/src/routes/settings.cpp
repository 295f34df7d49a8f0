// Profile fields and password change of the signed-in user.
#include <algorithm>
#include <cmath>

#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

// Nickname and bio limits are in code points. The password minimum is in code points but the
// maximum is in bytes.
constexpr size_t kMaxNickname = 50;
constexpr size_t kMaxBio = 500;
constexpr double kMinRetention = 0.75;
constexpr double kMaxRetention = 0.97;
constexpr size_t kMinPassword = 8;
constexpr size_t kMaxPassword = 1024;

// Code points, not bytes, so non-Latin names get the same room.
size_t utf8_length(const std::string& s) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Zoë" is 4 bytes but 3
  // characters. Invalid UTF-8 is not rejected.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Absent or null means leave the field unchanged, and a non-string gives 400. Whitespace is
// trimmed at both ends before the length check. An all-whitespace value trims to an empty string,
// which is then stored.
std::optional<std::string> text_field(const json& body, const char* key, size_t max) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError(400, std::string("Field '") + key + "' must be a string.");
  auto value = it->get<std::string>();
  value.erase(0, value.find_first_not_of(" \t\r\n"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  if (utf8_length(value) > max)
    throw ApiError(400, std::string("Field '") + key + "' is longer than " + std::to_string(max) +
                            " characters.");
  return value;
}

// Takes a number or a numeric string. strtod must consume the whole string, so "0.9 " or "abc"
// gives 400. After the range check the value is rounded to two decimals, so 0.8549 is stored as
// 0.85.
std::optional<double> retention_field(const json& body) {
  auto it = body.find("desired_retention");
  if (it == body.end() || it->is_null()) return std::nullopt;
  double r = 0;
  if (it->is_number()) {
    r = it->get<double>();
  } else if (it->is_string()) {
    // Decimals may arrive as text.
    auto s = it->get<std::string>();
    char* end = nullptr;
    r = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size())
      throw ApiError(400, "Field 'desired_retention' must be a number.");
  } else {
    throw ApiError(400, "Field 'desired_retention' must be a number.");
  }
  // Slider steps are 0.01; a little float noise at the ends is accepted.
  if (!std::isfinite(r) || r < kMinRetention - 1e-9 || r > kMaxRetention + 1e-9)
    throw ApiError(400, "Target retention must be between 0.75 and 0.97.");
  return std::round(r * 100.0) / 100.0;
}

// All three fields are validated before any write, so an overlong bio also leaves the nickname
// unchanged. Each present field is written by its own UPDATE. The reply carries the profile as
// read back after the writes.
json update_settings(const httplib::Request& req, App& app) {
  auto uid = current_user();
  json body = body_json(req);
  auto nickname = text_field(body, "nickname", kMaxNickname);
  auto bio = text_field(body, "bio", kMaxBio);
  auto retention = retention_field(body);

  auto db = app.db();
  auto now = now_ms();
  if (nickname)
    db->run("UPDATE users SET nickname = ?, updated_at = ? WHERE id = ?", *nickname, now, uid);
  if (bio) db->run("UPDATE users SET bio = ?, updated_at = ? WHERE id = ?", *bio, now, uid);
  if (retention)
    db->run("UPDATE users SET desired_retention = ?, updated_at = ? WHERE id = ?", *retention, now,
            uid);
  return {{"status", "success"}, {"user", user_profile(*db, uid)}};
}

// A missing, non-string or empty value gives the same message for either key.
std::string required_password(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw ApiError(400, "Both the current and the new password are required.");
  auto value = it->get<std::string>();
  if (value.size() > kMaxPassword) throw ApiError(400, "Password is too long.");
  return value;
}

// Steps run in order: validate the input, read the user on a connection that is released right
// away, check the throttle, verify the old password, record the outcome, hash the new one, store
// it, and revoke the other tokens.
json change_password(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto token_id = request_context().token_id;
  json body = body_json(req);
  auto old_password = required_password(body, "old_password");
  auto new_password = required_password(body, "new_password");
  if (utf8_length(new_password) < kMinPassword)
    throw ApiError(400, "The new password must have at least " + std::to_string(kMinPassword) +
                            " characters.");

  std::string username, stored;
  {
    auto db = app.db();
    auto st = db->prepare("SELECT username, password_hash FROM users WHERE id = ?");
    st.bind_all(uid);
    if (!st.step()) throw ApiError(401, "Session expired");
    username = st.text(0);
    stored = st.text(1);
  }
  // A stolen session must not become a way to guess the password: the sign-in throttle applies.
  std::string account = username;
  // Lowercased byte by byte, so the throttle key does not depend on how the username is
  // capitalised.
  std::transform(account.begin(), account.end(), account.begin(), ::tolower);
  auto now = now_ms();
  // The wait is rounded up to whole minutes, so 61 gives 2 minutes and 60 gives 1.
  if (auto wait = app.limiter.blocked_for(account, req.remote_addr, now))
    throw ApiError(429, "Too many failed attempts. Try again in " +
                            std::to_string((wait + 59) / 60) + " minute(s).");
  // Hashing is slow on purpose; no connection is held meanwhile.
  if (!verify_password(old_password, stored)) {
    app.limiter.record_failure(account, req.remote_addr, now);
    app.log.write({{"event", "password_change_refused"}, {"rid", request_context().request_id}});
    throw ApiError(400, "Current password is incorrect.");
  }
  app.limiter.record_success(account);
  auto hashed = hash_password(new_password, app.pbkdf2_iterations);

  auto db = app.db();
  db->run("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", hashed, now_ms(), uid);
  // Every other device signs in again with the new password; this one stays signed in.
  db->run(
      "UPDATE auth_tokens SET revoked_at = ? WHERE user_id = ? AND id <> ? AND revoked_at IS NULL",
      now_ms(), uid, token_id);
  app.log.write({{"event", "password_changed"}, {"rid", request_context().request_id}});
  return {{"status", "success"}, {"message", "Password changed successfully."}};
}

}  // namespace

void register_settings_routes(Routes& r) {
  r.post("/api/mobile/settings/update/", update_settings);
  r.post("/api/mobile/settings/password/", change_password);
}

}  // namespace dz
