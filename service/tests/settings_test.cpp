// Profile update and password change over real HTTP.
#include "fixture.hpp"

namespace dzt {
namespace {

// Posts the login directly instead of using the per-user token cache, so every call opens a new
// session and returns its token, or "" when the status is not 200.
std::string sign_in(TestService& t, const std::string& user, const std::string& password,
                    int expect = 200) {
  auto res =
      t.client().Post("/api/mobile/login/", json{{"username", user}, {"password", password}}.dump(),
                      "application/json");
  EXPECT_EQ(res->status, expect) << res->body;
  return res->status == 200 ? json::parse(res->body)["token"].get<std::string>() : "";
}

TEST(Settings, UpdateSavesProfileFieldsAndRejectsBadValues) {
  auto& t = TestService::get();
  t.create_user("profiled", "profiled-pass-1");
  auto token = sign_in(t, "profiled", "profiled-pass-1");
  const std::string path = "/api/mobile/settings/update/";

  // The nickname is sent with surrounding spaces and is expected back trimmed to "Bee".
  auto j =
      t.send("POST", path,
             {{"nickname", "  Bee  "}, {"bio", "Chem first"}, {"desired_retention", 0.85}}, token);
  EXPECT_EQ(j["status"], "success");
  EXPECT_EQ(j["user"]["nickname"], "Bee");
  EXPECT_DOUBLE_EQ(j["user"]["desired_retention"].get<double>(), 0.85);
  // What a later sign-in sends back is what was saved.
  auto profile = t.get("/api/mobile/profile/", token)["user"];
  EXPECT_EQ(profile["nickname"], "Bee");
  EXPECT_EQ(profile["bio"], "Chem first");
  EXPECT_DOUBLE_EQ(profile["desired_retention"].get<double>(), 0.85);

  // Each refused case is sent on its own and must get 400 with a non-empty message.
  struct Case {
    const char* name;
    json body;
  } refused[] = {
      {"retention below range", {{"desired_retention", 0.74}}},
      {"retention above range", {{"desired_retention", 0.98}}},
      {"retention not a number", {{"desired_retention", "high"}}},
      {"nickname not text", {{"nickname", 12}}},
      {"nickname too long", {{"nickname", std::string(51, 'n')}}},
      {"bio too long", {{"bio", std::string(501, 'b')}}},
  };
  for (auto& k : refused) {
    auto r = t.send("POST", path, k.body, token, 400);
    EXPECT_FALSE(r.value("message", "").empty()) << k.name;
  }
  // Refused requests changed nothing; the range ends themselves are accepted.
  EXPECT_DOUBLE_EQ(t.get("/api/mobile/profile/", token)["user"]["desired_retention"].get<double>(),
                   0.85);
  // 0.75 and 0.97 are accepted while 0.74 and 0.98 were refused, so both range ends are inclusive.
  for (double edge : {0.75, 0.97})
    EXPECT_DOUBLE_EQ(
        t.send("POST", path, {{"desired_retention", edge}}, token)["user"]["desired_retention"]
            .get<double>(),
        edge);
  // An empty token sends no Authorization header, so the update must be refused with 401.
  t.send("POST", path, {{"nickname", "x"}}, "", 401);
}

TEST(Settings, PasswordChangeChecksOldPasswordAndSignsOutOtherDevices) {
  auto& t = TestService::get();
  t.create_user("rekeyed", "old-password-1");
  auto here = sign_in(t, "rekeyed", "old-password-1");
  // Two sign-ins give two distinct sessions for one account, standing for two devices.
  auto elsewhere = sign_in(t, "rekeyed", "old-password-1");
  const std::string path = "/api/mobile/settings/password/";

  // A missing new password, a new password that is too short and a wrong old password must each
  // get 400.
  t.send("POST", path, {{"old_password", "old-password-1"}}, here, 400);
  t.send("POST", path, {{"old_password", "old-password-1"}, {"new_password", "short"}}, here, 400);
  auto wrong = t.send("POST", path,
                      {{"old_password", "not-it"}, {"new_password", "new-password-2"}}, here, 400);
  EXPECT_EQ(wrong["message"], "Current password is incorrect.");
  // Nothing changed yet: both sessions work and the old password still signs in.
  t.get("/api/mobile/decks/", elsewhere, 200);
  sign_in(t, "rekeyed", "old-password-1");

  auto ok = t.send("POST", path,
                   {{"old_password", "old-password-1"}, {"new_password", "new-password-2"}}, here);
  EXPECT_EQ(ok["status"], "success");
  t.get("/api/mobile/decks/", here, 200);
  // After the change, the session that made it keeps working while the other session is signed
  // out.
  t.get("/api/mobile/decks/", elsewhere, 401);
  sign_in(t, "rekeyed", "old-password-1", 400);
  EXPECT_FALSE(sign_in(t, "rekeyed", "new-password-2").empty());
}

}  // namespace
}  // namespace dzt
