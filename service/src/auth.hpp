#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace dz {

class Db;

inline constexpr int kPasswordIterations = 600000;
inline constexpr int64_t kSignatureWindowSeconds = 300;

// "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>"
std::string hash_password(const std::string& password, int iterations = kPasswordIterations);
bool verify_password(const std::string& password, const std::string& stored);
// Runs a full-cost hash so that unknown accounts take as long as known ones.
void burn_password_time();

// Checks "{METHOD}:{path}:{timestamp}" signed with HMAC-SHA-256; path without query.
enum class SignatureCheck { Ok, Missing, Stale, Bad };
SignatureCheck check_signature(const std::string& secret, const std::string& method,
                               const std::string& path, const std::string& timestamp,
                               const std::string& signature, int64_t now_seconds);
std::string sign_request(const std::string& secret, const std::string& method,
                         const std::string& path, int64_t timestamp);

struct Session {
  int64_t user_id = 0;
  int64_t token_id = 0;
  bool is_superuser = false;
};
// Issues a random 32-byte token (hex) and stores only its hash.
std::string issue_token(Db& db, int64_t user_id);
std::optional<Session> lookup_token(Db& db, const std::string& token);
void revoke_token(Db& db, int64_t token_id);
void revoke_user_tokens(Db& db, int64_t user_id);

// Failed-login throttle per account and per address, in memory.
class LoginLimiter {
 public:
  static constexpr int kMaxPerAccount = 5;
  static constexpr int kMaxPerAddress = 20;
  static constexpr int64_t kWindowMs = 15 * 60 * 1000;

  // Seconds until the next attempt is allowed, 0 when allowed now.
  int64_t blocked_for(const std::string& account, const std::string& address, int64_t now);
  void record_failure(const std::string& account, const std::string& address, int64_t now);
  void record_success(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    int64_t window_start = 0;
  };
  int64_t remaining(std::map<std::string, Entry>& m, const std::string& key, int limit,
                    int64_t now);
  void bump(std::map<std::string, Entry>& m, const std::string& key, int64_t now);
  std::mutex mu_;
  std::map<std::string, Entry> accounts_, addresses_;
};

}  // namespace dz
