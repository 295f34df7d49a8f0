/*
 * Implements password hashing, signed-request checks, bearer tokens and the failed-login limiter.
 * Passwords are stored as "pbkdf2_sha256$iterations$salt$hash" and verified by re-deriving with
 * the stored parameters and comparing in constant time. Tokens are random hex strings: only their
 * SHA-256 is written to auth_tokens, and lookups hash the presented token the same way.
 * LoginLimiter keeps fixed 15-minute windows per account and per address in two maps under one
 * mutex.
 */
#include "auth.hpp"

#include <charconv>
#include <vector>

#include "app.hpp"
#include "crypto.hpp"
#include "db.hpp"

namespace dz {

namespace {
// Empty pieces are kept: "a$$b" gives ["a","","b"], and an empty string gives [""].
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); i++)
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

std::string unhex(const std::string& h) {
  std::string out;
  // Odd length or a non-hex pair gives an empty string, which callers treat as invalid.
  if (h.size() % 2) return out;
  for (size_t i = 0; i < h.size(); i += 2) {
    unsigned v = 0;
    auto r = std::from_chars(h.data() + i, h.data() + i + 2, v, 16);
    if (r.ec != std::errc()) return {};
    out.push_back(static_cast<char>(v));
  }
  return out;
}
}  // namespace

std::string hash_password(const std::string& password, int iterations) {
  // Each hash gets a fresh 16-byte salt, so hashing the same password twice gives different
  // strings.
  auto salt = crypto::random_bytes(16);
  auto dk = crypto::pbkdf2_sha256(password, salt, iterations, 32);
  return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + crypto::hex(salt) + "$" +
         crypto::hex(dk);
}

bool verify_password(const std::string& password, const std::string& stored) {
  auto parts = split(stored, '$');
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  int iterations = 0;
  auto r = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // Zero or negative counts, or text that is not a number, reject the stored hash.
  if (r.ec != std::errc() || iterations < 1) return false;
  auto salt = unhex(parts[2]);
  auto expected = unhex(parts[3]);
  if (salt.empty() || expected.empty()) return false;
  // The key is derived at the stored length, so hashes with other output sizes still verify.
  auto dk = crypto::pbkdf2_sha256(password, salt, iterations, expected.size());
  return crypto::equal_constant_time(dk, expected);
}

void burn_password_time() {
  // The count matches the default cost of hash_password, so a miss on an unknown account does
  // similar work.
  crypto::pbkdf2_sha256("x", "dozuzo-dummy-salt", kPasswordIterations, 32);
}

std::string sign_request(const std::string& secret, const std::string& method,
                         const std::string& path, int64_t timestamp) {
  return crypto::hmac_sha256_hex(secret, method + ":" + path + ":" + std::to_string(timestamp));
}

SignatureCheck check_signature(const std::string& secret, const std::string& method,
                               const std::string& path, const std::string& timestamp,
                               const std::string& signature, int64_t now_seconds) {
  if (timestamp.empty() || signature.empty()) return SignatureCheck::Missing;
  int64_t ts = 0;
  auto r = std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), ts);
  // The whole timestamp must be digits; "12a" gives Bad, not Missing.
  if (r.ec != std::errc() || r.ptr != timestamp.data() + timestamp.size())
    return SignatureCheck::Bad;
  // Inclusive window of ±300 s: with now = 1000, ts = 700 or 1300 passes and ts = 1301 is Stale.
  if (ts > now_seconds + kSignatureWindowSeconds || ts < now_seconds - kSignatureWindowSeconds)
    return SignatureCheck::Stale;
  auto bare = path.substr(0, path.find('?'));
  // The original timestamp text is signed, not a reformatted number, and the path is cut at '?',
  // so "/a?x=1" is checked as "/a".
  auto expected = crypto::hmac_sha256_hex(secret, method + ":" + bare + ":" + timestamp);
  return crypto::equal_constant_time(expected, signature) ? SignatureCheck::Ok
                                                          : SignatureCheck::Bad;
}

std::string issue_token(Db& db, int64_t user_id) {
  auto token = crypto::random_hex(32);
  auto now = now_ms();
  db.run("INSERT INTO auth_tokens (user_id, token_hash, created_at, last_used_at) VALUES (?,?,?,?)",
         user_id, crypto::sha256_hex(token), now, now);
  return token;
}

std::optional<Session> lookup_token(Db& db, const std::string& token) {
  // Tokens that are not 64 characters are rejected before any query runs.
  if (token.size() != 64) return std::nullopt;
  auto st = db.prepare(
      "SELECT t.id, t.user_id, u.is_superuser, t.last_used_at FROM auth_tokens t "
      "JOIN users u ON u.id = t.user_id WHERE t.token_hash = ? AND t.revoked_at IS NULL");
  st.bind_all(crypto::sha256_hex(token));
  if (!st.step()) return std::nullopt;
  // Column 1 is user_id and column 0 is the token id, matching Session's field order.
  Session s{st.i64(1), st.i64(0), st.i64(2) != 0};
  auto now = now_ms();
  // Recording every use would turn each read into a write; once a minute is enough.
  if (now - st.i64(3) > 60000)
    db.run("UPDATE auth_tokens SET last_used_at = ? WHERE id = ?", now, s.token_id);
  return s;
}

void revoke_token(Db& db, int64_t token_id) {
  // The revoked_at IS NULL condition keeps the first revocation time when a token is revoked
  // twice.
  db.run("UPDATE auth_tokens SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", now_ms(),
         token_id);
}

void revoke_user_tokens(Db& db, int64_t user_id) {
  db.run("UPDATE auth_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL", now_ms(),
         user_id);
}

int64_t LoginLimiter::remaining(std::map<std::string, Entry>& m, const std::string& key, int limit,
                                int64_t now) {
  auto it = m.find(key);
  if (it == m.end()) return 0;
  // An expired entry is erased here, so reads also clear state.
  if (now - it->second.window_start >= kWindowMs) {
    m.erase(it);
    return 0;
  }
  if (it->second.failures < limit) return 0;
  // Rounds up to whole seconds: with window_start = 0 and now = 899001, 999 ms remain, and that
  // gives 1.
  return (it->second.window_start + kWindowMs - now + 999) / 1000;
}

void LoginLimiter::bump(std::map<std::string, Entry>& m, const std::string& key, int64_t now) {
  if (m.size() > 50000) {  // drop expired entries so the map cannot grow without bound
    for (auto it = m.begin(); it != m.end();)
      it = now - it->second.window_start >= kWindowMs ? m.erase(it) : std::next(it);
  }
  auto& e = m[key];
  // The window starts at the first failure and does not slide; later failures within 15 minutes
  // only add to the count.
  if (e.failures == 0 || now - e.window_start >= kWindowMs) {
    e.failures = 0;
    e.window_start = now;
  }
  e.failures++;
}

int64_t LoginLimiter::blocked_for(const std::string& account, const std::string& address,
                                  int64_t now) {
  std::lock_guard lk(mu_);
  // The longer of the two waits applies, so either limit alone can block.
  return std::max(remaining(accounts_, account, kMaxPerAccount, now),
                  remaining(addresses_, address, kMaxPerAddress, now));
}

void LoginLimiter::record_failure(const std::string& account, const std::string& address,
                                  int64_t now) {
  std::lock_guard lk(mu_);
  bump(accounts_, account, now);
  bump(addresses_, address, now);
}

void LoginLimiter::record_success(const std::string& account) {
  std::lock_guard lk(mu_);
  // Only the account count is cleared; failures counted for the address stay.
  accounts_.erase(account);
}

}  // namespace dz
