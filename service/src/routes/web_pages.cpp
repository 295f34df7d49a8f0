// Pages the app opens in the system browser: sign-up, password reset, download information.
// Forms carry a CSRF token that must match the token cookie set with the form.
#include <regex>

#include "crypto.hpp"
#include "routes/routes.hpp"

namespace dz {

namespace {

// 60 * 60 * 1000 = 3,600,000 ms, one hour. reset_post sets expires_at to now plus this.
// valid_reset accepts a token only while expires_at is still greater than the current time, which
// matches the one-hour promise on the reply page.
constexpr int64_t kResetValidityMs = 60 * 60 * 1000;

// Replaces the five HTML-special characters, so the result can go inside element text and inside
// double- or single-quoted attribute values. Every other byte, UTF-8 sequences included, is copied
// unchanged. For example, Tom's <b> becomes Tom&#39;s &lt;b&gt;.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Wraps a body fragment in the full page and adds strict headers. The policy allows no sources
// except inline styles and lets forms post only to this origin; pages cannot be framed or cached.
// Only the title is escaped here and body is inserted as given, so callers must escape any user
// value they put into body.
void page(httplib::Response& res, const std::string& title, const std::string& body,
          int status = 200) {
  res.status = status;
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cache-Control", "no-store");
  res.set_content(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + esc(title) +
          " - DozuzoDori</title><meta name=\"viewport\" content=\"width=device-width\"><style>"
          "body{font-family:system-ui,sans-serif;background:#111;color:#eee;max-width:28rem;margin:"
          "3rem auto;padding:0 1rem}"
          "input{display:block;width:100%;margin:.3rem 0 1rem;padding:.5rem;box-sizing:border-box}"
          "button{padding:.6rem "
          "1.2rem}.err{color:#ff6b6b}.ok{color:#69f0ae}a{color:#00e5ff}</style></head><body><h1>" +
          esc(title) + "</h1>" + body + "</body></html>",
      "text/html; charset=utf-8");
}

// Reads one cookie from the Cookie header: the first 64 lowercase hex digits right after name=, at
// the start or after a semicolon. Anything shorter or non-hex gives an empty string. name is
// pasted into the pattern, so it must contain no regex metacharacters. For example, "a=1;
// dz_csrf=<64 hex digits>" yields those 64 digits.
std::string cookie_value(const httplib::Request& req, const std::string& name) {
  auto header = req.get_header_value("Cookie");
  std::regex re("(?:^|;\\s*)" + name + "=([0-9a-f]{64})");
  std::smatch m;
  return std::regex_search(header, m, re) ? m[1].str() : "";
}

// Reuses the browser's token when it has one, so several tabs keep working.
std::string csrf_token(const httplib::Request& req, httplib::Response& res) {
  // An absent cookie, or one not in the 64-hex form, is replaced by a fresh random token.
  auto t = cookie_value(req, "dz_csrf");
  if (t.empty()) t = crypto::random_hex(32);
  // The cookie is sent again with every form page, and the same value goes into the form's hidden
  // csrf_token field. HttpOnly hides it from page scripts, and SameSite=Strict stops browsers from
  // attaching it to posts that start on other sites.
  res.set_header("Set-Cookie", "dz_csrf=" + t + "; Path=/; HttpOnly; SameSite=Strict");
  return t;
}

// Double-submit check: the posted csrf_token field must equal the dz_csrf cookie. The emptiness
// test is needed because a missing cookie and a missing field both read as empty strings and would
// otherwise compare equal.
bool csrf_ok(const httplib::Request& req) {
  auto cookie = cookie_value(req, "dz_csrf");
  auto field = req.get_param_value("csrf_token");
  return !cookie.empty() && crypto::equal_constant_time(cookie, field);
}

// httplib returns an empty string for a missing form field, so later checks treat an absent field
// like a blank one.
std::string field(const httplib::Request& req, const char* name) {
  return req.get_param_value(name);
}

// The error and the typed username and email are escaped before going back into the form; csrf
// comes from csrf_token and is inserted as is. Password fields are never refilled. The minlength
// and maxlength attributes only guide the browser, and signup_post repeats every check.
std::string signup_form(const std::string& csrf, const std::string& error,
                        const std::string& username = "", const std::string& email = "") {
  return (error.empty() ? "" : "<p class=\"err\">" + esc(error) + "</p>") +
         "<form method=\"post\" action=\"/signup/\"><input type=\"hidden\" name=\"csrf_token\" "
         "value=\"" +
         csrf +
         "\"><label>Username<input name=\"username\" required minlength=\"3\" maxlength=\"30\" "
         "value=\"" +
         esc(username) +
         "\"></label><label>E-mail<input name=\"email\" type=\"email\" required value=\"" +
         esc(email) +
         "\"></label><label>Password (at least 10 characters)<input name=\"password\" "
         "type=\"password\" required "
         "minlength=\"10\"></label><label>Repeat password<input name=\"password2\" "
         "type=\"password\" required></label>"
         "<button type=\"submit\">Create account</button></form>";
}

// Returns the first problem as text for the user, or an empty string when the pair is acceptable.
// Lengths count bytes, so five 2-byte UTF-8 characters (10 bytes) already pass. Length is tested
// before equality, so a short mismatched pair reports the length.
std::string validate_new_password(const std::string& p, const std::string& p2) {
  if (p.size() < 10) return "The password must have at least 10 characters.";
  if (p.size() > 1024) return "The password is too long.";
  if (p != p2) return "The two passwords differ.";
  return "";
}

void signup_get(const httplib::Request& req, httplib::Response& res, App&) {
  page(res, "Create your account", signup_form(csrf_token(req, res), ""));
}

// Checks run in this order: CSRF, field formats, a database lookup for duplicates, then hashing
// and insertion. A CSRF failure answers 403; every other failure re-renders the form with 400 and
// keeps the typed username and email.
void signup_post(const httplib::Request& req, httplib::Response& res, App& app) {
  if (!csrf_ok(req))
    return page(res, "Create your account",
                "<p class=\"err\">The form expired. <a href=\"/signup/\">Try again</a>.</p>", 403);
  auto username = field(req, "username"), email = field(req, "email");
  auto password = field(req, "password"), password2 = field(req, "password2");
  static const std::regex user_re("^[A-Za-z0-9_.-]{3,30}$");
  static const std::regex mail_re("^[^@\\s]{1,64}@[^@\\s]+\\.[^@\\s]+$");
  std::string error;
  if (!std::regex_match(username, user_re))
    error = "Usernames have 3 to 30 letters, digits, dots, dashes or underscores.";
  else if (email.size() > 254 || !std::regex_match(email, mail_re))
    error = "Please enter a valid e-mail address.";
  else
    error = validate_new_password(password, password2);
  if (error.empty()) {
    // This lease goes out of scope at the end of the block, before the password is hashed below.
    auto db = app.db();
    // The username is tested against both the username and email columns, and the email against
    // both, so a new name cannot equal an existing address or the reverse. Both columns are
    // COLLATE NOCASE, so the comparison ignores ASCII case.
    if (db->scalar(
            "SELECT 1 FROM users WHERE username = ? OR email = ? OR username = ? OR email = ?",
            username, username, email, email))
      error = "That username or e-mail is already registered.";
  }
  if (!error.empty())
    return page(res, "Create your account",
                signup_form(csrf_token(req, res), error, username, email), 400);
  // The PBKDF2 work grows with app.pbkdf2_iterations and is done before the second lease is taken.
  auto hash = hash_password(password, app.pbkdf2_iterations);
  auto db = app.db();
  auto now = now_ms();
  try {
    db->run(
        "INSERT INTO users (username, email, password_hash, created_at, updated_at) VALUES "
        "(?,?,?,?,?)",
        username, email, hash, now, now);
  } catch (const DbError&) {
    // Any DbError from the insert is shown as the duplicate message. One such error is the UNIQUE
    // constraint failing when another request registered the same name or address after the check
    // above.
    return page(res, "Create your account",
                signup_form(csrf_token(req, res), "That username or e-mail is already registered.",
                            username, email),
                400);
  }
  // last_insert_id is read on the same lease right after the insert, so it is the new user's id.
  app.log.write({{"event", "signup"}, {"user", db->last_insert_id()}});
  page(res, "Account created",
       "<p class=\"ok\">Your account <b>" + esc(username) +
           "</b> is ready. Sign in from the DozuzoDori app.</p>");
}

// note is inserted unescaped; the only caller passes an empty string.
std::string reset_form(const std::string& csrf, const std::string& note) {
  return note +
         "<form method=\"post\" action=\"/password_reset/\"><input type=\"hidden\" "
         "name=\"csrf_token\" value=\"" +
         csrf +
         "\"><label>E-mail of your account<input name=\"email\" type=\"email\" required></label>"
         "<button type=\"submit\">Send reset link</button></form>";
}

void reset_get(const httplib::Request& req, httplib::Response& res, App&) {
  page(res, "Reset your password", reset_form(csrf_token(req, res), ""));
}

void reset_post(const httplib::Request& req, httplib::Response& res, App& app) {
  if (!csrf_ok(req))
    return page(
        res, "Reset your password",
        "<p class=\"err\">The form expired. <a href=\"/password_reset/\">Try again</a>.</p>", 403);
  auto email = field(req, "email");
  auto db = app.db();
  // A blank address skips the query. The lookup compares against the email column, which is
  // case-insensitive.
  auto uid =
      email.empty() ? std::nullopt : db->scalar("SELECT id FROM users WHERE email = ?", email);
  if (uid) {
    // Only the SHA-256 of this token is stored; the raw value appears only in the logged link.
    auto token = crypto::random_hex(32);
    auto now = now_ms();
    db->run(
        "INSERT INTO password_resets (user_id, token_hash, created_at, expires_at) VALUES "
        "(?,?,?,?)",
        *uid, crypto::sha256_hex(token), now, now + kResetValidityMs);
    // No mail server here: the link goes to the service log, standing in for the e-mail.
    app.log.write({{"event", "password_reset_link"},
                   {"user", *uid},
                   {"link", app.cfg.service_base_url + "/password_reset/confirm/" + token + "/"}});
  }
  // The same answer either way, so the form does not reveal which addresses have accounts.
  page(res, "Check your e-mail",
       "<p class=\"ok\">If an account uses that address, a reset link valid for one hour is on its "
       "way.</p>");
}

// Finds the token by its SHA-256 among reset rows that are unused and whose expires_at is strictly
// after now. On a hit it writes the row id into reset_id and returns the user id. Otherwise it
// returns nullopt and leaves reset_id untouched.
std::optional<int64_t> valid_reset(Db& db, const std::string& token, int64_t& reset_id) {
  auto st = db.prepare(
      "SELECT id, user_id FROM password_resets WHERE token_hash = ? AND used_at IS NULL AND "
      "expires_at > ?");
  st.bind_all(crypto::sha256_hex(token), now_ms());
  if (!st.step()) return std::nullopt;
  reset_id = st.i64(0);
  return st.i64(1);
}

// token goes into the form action as is. It comes from the route pattern, which admits only 64
// lowercase hex digits.
std::string confirm_form(const std::string& token, const std::string& csrf,
                         const std::string& error) {
  return (error.empty() ? "" : "<p class=\"err\">" + esc(error) + "</p>") +
         "<form method=\"post\" action=\"/password_reset/confirm/" + token +
         "/\"><input type=\"hidden\" name=\"csrf_token\" value=\"" + csrf +
         "\"><label>New password (at least 10 characters)<input name=\"password\" "
         "type=\"password\" required minlength=\"10\"></label>"
         "<label>Repeat password<input name=\"password2\" type=\"password\" "
         "required></label><button type=\"submit\">Set password</button></form>";
}

// The token is checked before the form is shown, so a dead link gets the error at once.
// confirm_post checks it again, because the link can expire or be used in the meantime.
void confirm_get(const httplib::Request& req, httplib::Response& res, App& app) {
  std::string token = req.matches[1];
  auto db = app.db();
  int64_t rid = 0;
  if (!valid_reset(*db, token, rid))
    return page(res, "Reset your password",
                "<p class=\"err\">This link is invalid or has expired. <a "
                "href=\"/password_reset/\">Request a new one</a>.</p>",
                400);
  page(res, "Choose a new password", confirm_form(token, csrf_token(req, res), ""));
}

// CSRF and the password rules are checked before the token, and the password is hashed outside the
// transaction. Only the token check and the writes run inside it.
void confirm_post(const httplib::Request& req, httplib::Response& res, App& app) {
  std::string token = req.matches[1];
  if (!csrf_ok(req))
    return page(res, "Choose a new password",
                "<p class=\"err\">The form expired. Open the link again.</p>", 403);
  auto error = validate_new_password(field(req, "password"), field(req, "password2"));
  if (!error.empty())
    return page(res, "Choose a new password", confirm_form(token, csrf_token(req, res), error),
                400);
  auto hash = hash_password(field(req, "password"), app.pbkdf2_iterations);
  auto db = app.db();
  // Inside one transaction the token is validated again, the hash changed, the reset rows marked
  // used and the sessions revoked. The lambda returns false when the token is no longer valid,
  // which leads to the 400 page below.
  bool done = db->transaction([&] {
    int64_t rid = 0;
    auto uid = valid_reset(*db, token, rid);
    if (!uid) return false;
    db->run("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?", hash, now_ms(),
            *uid);
    // Marks every unused reset row of this user, not only this link's, so reset links sent earlier
    // stop working too.
    db->run("UPDATE password_resets SET used_at = ? WHERE user_id = ? AND used_at IS NULL",
            now_ms(), *uid);
    revoke_user_tokens(*db, *uid);  // signed-in devices must sign in with the new password
    return true;
  });
  if (!done)
    return page(res, "Reset your password",
                "<p class=\"err\">This link is invalid or has expired.</p>", 400);
  page(res, "Password changed",
       "<p class=\"ok\">Your password was changed. Sign in again in the DozuzoDori app.</p>");
}

// platform ends up in the title, which page escapes.
void download(httplib::Response& res, const std::string& platform) {
  page(res, "DozuzoDori Desktop for " + platform,
       "<p>This study service runs on your own computer. Desktop releases are built from the "
       "project sources: "
       "run <code>./dozuzo run</code> in an up-to-date checkout to get the latest version.</p>");
}

}  // namespace

// bind adapts the three-argument handlers to httplib's two-argument form and captures app by
// reference, so app must outlive the server. The two confirm routes capture the 64-hex token as
// req.matches[1].
void register_web_pages(Routes& r) {
  auto& s = r.server();
  auto& app = r.app();
  auto bind = [&app](void (*fn)(const httplib::Request&, httplib::Response&, App&)) {
    return [&app, fn](const httplib::Request& q, httplib::Response& p) { fn(q, p, app); };
  };
  s.Get("/signup/", bind(signup_get));
  s.Post("/signup/", bind(signup_post));
  s.Get("/password_reset/", bind(reset_get));
  s.Post("/password_reset/", bind(reset_post));
  s.Get(R"(/password_reset/confirm/([0-9a-f]{64})/)", bind(confirm_get));
  s.Post(R"(/password_reset/confirm/([0-9a-f]{64})/)", bind(confirm_post));
  s.Get("/download-desktop/", [](const httplib::Request&, httplib::Response& res) {
    download(res, "Windows and Linux");
  });
  s.Get("/download-mac/",
        [](const httplib::Request&, httplib::Response& res) { download(res, "macOS"); });
}

}  // namespace dz
