// Signature, sign-in, throttling and token revocation over real HTTP.
#include "auth.hpp"

#include "fixture.hpp"

namespace dzt {
namespace {

TEST(Signature, AcceptsOnlyFreshSignaturesOverMethodAndPath) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  auto c = t.client();
  // Each case requests request_path but signs signed_method and signed_path at now plus offset
  // seconds, so the signature is valid except in the one part the case changes.
  struct Case {
    const char* name;
    std::string request_path;  // what is requested
    std::string signed_method, signed_path;
    int64_t offset;
    int status;
  } cases[] = {
      {"good", "/api/mobile/decks/", "GET", "/api/mobile/decks/", 0, 200},
      {"query is not signed", "/api/mobile/decks/?_t=123", "GET", "/api/mobile/decks/", 0, 200},
      {"clock within window", "/api/mobile/decks/", "GET", "/api/mobile/decks/", -290, 200},
      {"stale", "/api/mobile/decks/", "GET", "/api/mobile/decks/", -301, 403},
      {"from the future", "/api/mobile/decks/", "GET", "/api/mobile/decks/", 301, 403},
      {"wrong path", "/api/mobile/decks/", "GET", "/api/mobile/dashboard/", 0, 403},
      {"wrong method", "/api/mobile/decks/", "POST", "/api/mobile/decks/", 0, 403},
  };
  for (auto& k : cases) {
    // The timestamp header is in whole seconds, so now_ms is divided by 1000 before the offset is
    // added.
    auto ts = dz::now_ms() / 1000 + k.offset;
    httplib::Headers h = {{"Authorization", "Bearer " + token},
                          {"X-Vespin-Timestamp", std::to_string(ts)},
                          {"X-Vespin-Signature",
                           dz::sign_request(t.signing_secret, k.signed_method, k.signed_path, ts)}};
    auto res = c.Get(k.request_path, h);
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, k.status) << k.name << ": " << res->body;
    // Every refusal must carry a non-empty message in its JSON body, not only a status.
    if (k.status == 403)
      EXPECT_FALSE(json::parse(res->body).value("message", "").empty()) << k.name;
  }
  // No signature headers at all, and a signature made with another secret.
  auto res = c.Get("/api/mobile/decks/", {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(res->status, 403);
  auto ts = dz::now_ms() / 1000;
  res = c.Get("/api/mobile/decks/",
              {{"Authorization", "Bearer " + token},
               {"X-Vespin-Timestamp", std::to_string(ts)},
               {"X-Vespin-Signature",
                dz::sign_request(std::string(45, 'x'), "GET", "/api/mobile/decks/", ts)}});
  EXPECT_EQ(res->status, 403);
}

// Requests built by t.headers with an empty token or an unknown 64-character token get 401, not
// 403, so a bad token is reported as such.
TEST(Signature, SignedRequestWithoutValidTokenIs401) {
  auto& t = TestService::get();
  auto c = t.client();
  EXPECT_EQ(c.Get("/api/mobile/decks/", t.headers("GET", "/api/mobile/decks/", ""))->status, 401);
  EXPECT_EQ(
      c.Get("/api/mobile/decks/", t.headers("GET", "/api/mobile/decks/", std::string(64, 'a')))
          ->status,
      401);
}

TEST(Login, AnswersTokenAndProfileByNameOrEmail) {
  auto& t = TestService::get();
  auto c = t.client();
  // Sign-in works by username or by email, and the email match ignores letter case.
  for (std::string who : {"demo", "DEMO@dozuzodori.example"}) {
    auto res = c.Post("/api/mobile/login/",
                      json{{"username", who}, {"password", t.passwords["demo"]}}.dump(),
                      "application/json");
    ASSERT_EQ(res->status, 200) << res->body;
    auto j = json::parse(res->body);
    // The issued token is 64 characters long.
    EXPECT_EQ(j["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["user"]["username"], "demo");
    EXPECT_EQ(j["user"]["is_superuser"], false);
    for (auto k :
         {"id", "nickname", "bio", "desired_retention", "streak", "reviews_today", "exam_label"})
      EXPECT_TRUE(j["user"].contains(k)) << k;
  }
  // A body that is not JSON gets 400 with a message.
  auto res = c.Post("/api/mobile/login/", "not json", "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_FALSE(json::parse(res->body)["message"].get<std::string>().empty());
}

TEST(Login, WrongPasswordsAreThrottledPerAccount) {
  auto& t = TestService::get();
  t.create_user("throttled", "right-password-1");
  auto c = t.client();
  auto attempt = [&](const std::string& user, const std::string& pw) {
    return c.Post("/api/mobile/login/", json{{"username", user}, {"password", pw}}.dump(),
                  "application/json");
  };
  // kMaxPerAccount wrong passwords each get 400 with the same generic message, which does not say
  // whether the name or the password was wrong.
  for (int i = 0; i < dz::LoginLimiter::kMaxPerAccount; i++) {
    auto r = attempt("throttled", "wrong-" + std::to_string(i));
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body)["message"], "Invalid username/email or password.");
  }
  // Even the right password is refused while the account is throttled.
  auto r = attempt("throttled", "right-password-1");
  // Once the limit is reached, even the right password gets 429 and a message containing "Try
  // again".
  EXPECT_EQ(r->status, 429);
  EXPECT_NE(json::parse(r->body)["message"].get<std::string>().find("Try again"),
            std::string::npos);
  // Other accounts are not affected by one account's lock.
  EXPECT_EQ(attempt("demo", t.passwords["demo"])->status, 200);
}

TEST(Token, RevokedTokenIsRefused) {
  auto& t = TestService::get();
  auto res = t.client().Post("/api/mobile/login/",
                             json{{"username", "demo"}, {"password", t.passwords["demo"]}}.dump(),
                             "application/json");
  auto token = json::parse(res->body)["token"].get<std::string>();
  t.get("/api/mobile/decks/", token, 200);
  // Logging out revokes only the token that made the request; a fresh login for the same user
  // works again.
  t.send("POST", "/api/mobile/logout/", json::object(), token, 200);
  t.get("/api/mobile/decks/", token, 401);
  // The session used by the other tests still works.
  t.get("/api/mobile/decks/", t.login("demo"), 200);
}

}  // namespace
}  // namespace dzt
