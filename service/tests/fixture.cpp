/*
 * Starts one real service per test binary on first use and tears it down once after all tests have
 * run. `TestService::get` builds a function-local static: a temporary directory, a config file
 * with random secrets, a `Service` started on an OS-chosen port with eight threads, and the demo
 * accounts' passwords, which are read from the data directory after `start()`. The other methods
 * build on that instance. They open loopback clients against the bound port and sign each request
 * with the same secret the service was configured with. They cache login tokens per user and wrap
 * GET, POST, PUT and DELETE with a status expectation. A global gtest environment destroys the
 * service and then deletes the directory.
 */
#include "fixture.hpp"

#include <chrono>
#include <fstream>

#include "auth.hpp"
#include "crypto.hpp"

namespace dzt {

namespace {
// Maps each random byte onto the 62 letters and digits by taking it modulo the alphabet size, so
// the result has exactly n characters.
std::string random_text(size_t n) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (unsigned char c : dz::crypto::random_bytes(n)) out.push_back(a[c % a.size()]);
  return out;
}

class Cleanup : public ::testing::Environment {
 public:
  // Runs once after every test; the service object is destroyed before its directory is removed,
  // and the error_code overload keeps a failed removal from throwing during teardown.
  void TearDown() override {
    auto& t = TestService::get();
    t.service.reset();
    std::error_code ec;
    std::filesystem::remove_all(t.dir, ec);
  }
};
// The call at static initialisation registers the environment with gtest, which takes ownership of
// it; the pointer is kept only so the call runs.
const auto* kCleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);
}  // namespace

TestService& TestService::get() {
  // A function-local static set by an immediately invoked lambda is built exactly once, on the
  // first call, even across threads, and every test shares it.
  static TestService t = [] {
    TestService s;
    char tmpl[] = "/tmp/dozuzo-service-test-XXXXXX";
    // mkdtemp overwrites the XXXXXX in the writable buffer with a unique suffix and creates the
    // directory.
    s.dir = mkdtemp(tmpl);
    s.signing_secret = random_text(45);
    s.content_salt = random_text(25);
    json cfg = {{"service_base_url", "http://127.0.0.1:1"},
                {"web_host", "dozuzodori.example"},
                {"cdn_host", "cdn.dozuzodori.example"},
                {"signing_secret", s.signing_secret},
                {"storage_passphrase", random_text(40)},
                {"storage_salt", random_text(23)},
                {"content_salt", s.content_salt},
                {"support_url", "mailto:support@dozuzodori.example"}};
    // The config must be on disk before the Service is constructed, because `config_path` points
    // at this file.
    std::ofstream(s.dir / "config.json") << cfg.dump();
    dz::ServiceOptions o;
    o.config_path = (s.dir / "config.json").string();
    o.data_dir = s.dir / "data";
    // Port 0 lets the OS pick a free port; `client()` asks the running service which port it
    // actually got.
    o.port = 0;
    o.threads = 8;
    o.quiet = true;
    s.service = std::make_unique<dz::Service>(o);
    s.service->start();
    // The demo account list is read from the data directory only after `start()`, and each
    // password is keyed by username for `login()`.
    std::ifstream in(o.data_dir / "demo-accounts.json");
    for (auto& a : json::parse(in)) s.passwords[a["username"]] = a["password"];
    return s;
  }();
  return t;
}

httplib::Client TestService::client() const {
  httplib::Client c("127.0.0.1", service->port());
  c.set_read_timeout(30, 0);
  return c;
}

httplib::Headers TestService::headers(const std::string& method, const std::string& path,
                                      const std::string& token, int64_t offset) const {
  // The timestamp is in whole seconds, and the offset lets a test shift it to simulate a skewed
  // device clock.
  auto ts = dz::now_ms() / 1000 + offset;
  // The signature covers the path without its query string, e.g. "/api/x/?a=1" is signed as
  // "/api/x/".
  auto bare = path.substr(0, path.find('?'));
  httplib::Headers h = {{"X-Vespin-Timestamp", std::to_string(ts)},
                        {"X-Vespin-Signature", dz::sign_request(signing_secret, method, bare, ts)}};
  // An empty token sends no Authorization header, which is how tests make unauthenticated calls.
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

std::string TestService::login(const std::string& user) {
  // A cached token is returned without a request, so a later password change or sign-out does not
  // refresh it.
  if (tokens_.count(user)) return tokens_[user];
  auto res = client().Post("/api/mobile/login/",
                           json{{"username", user}, {"password", passwords.at(user)}}.dump(),
                           "application/json");
  // A null result means no connection was made; it and any non-200 status both throw.
  if (!res || res->status != 200) throw std::runtime_error("login failed for " + user);
  return tokens_[user] = json::parse(res->body)["token"];
}

void TestService::create_user(const std::string& name, const std::string& password, bool su) {
  auto db = service->app().db();
  auto now = dz::now_ms();
  // The user is written straight into the database instead of through HTTP, with a hash cost of
  // 1000 so tests stay fast.
  db->run(
      "INSERT INTO users (username, email, password_hash, is_superuser, created_at, updated_at) "
      "VALUES (?,?,?,?,?,?)",
      name, name + "@test.example", dz::hash_password(password, 1000), su, now, now);
  passwords[name] = password;
}

json TestService::get(const std::string& path, const std::string& token, int expect) {
  auto res = client().Get(path, headers("GET", path, token));
  if (!res) throw std::runtime_error("no answer for GET " + path);
  EXPECT_EQ(res->status, expect) << "GET " << path << ": " << res->body;
  // An empty body yields null JSON; with exceptions off, an unparsable body yields a discarded
  // value instead of throwing.
  return res->body.empty() ? json() : json::parse(res->body, nullptr, false);
}

json TestService::send(const std::string& method, const std::string& path, const json& body,
                       const std::string& token, int expect) {
  auto c = client();
  auto h = headers(method, path, token);
  // Any method other than POST or PUT is sent as a DELETE, with no body.
  httplib::Result res = method == "POST"  ? c.Post(path, h, body.dump(), "application/json")
                        : method == "PUT" ? c.Put(path, h, body.dump(), "application/json")
                                          : c.Delete(path, h);
  if (!res) throw std::runtime_error("no answer for " + method + " " + path);
  EXPECT_EQ(res->status, expect) << method << " " << path << ": " << res->body;
  return res->body.empty() ? json() : json::parse(res->body, nullptr, false);
}

}  // namespace dzt
