// Black-box run of the endpoints over HTTP against the seeded service.
#include <regex>
#include <set>

#include "fixture.hpp"
#include "seal.hpp"

namespace dzt {
namespace {

// Joins the front and back of every card into one string so the test can search all markup at
// once.
std::string all_text(const json& cards) {
  std::string s;
  for (auto& c : cards) s += c["front"].get<std::string>() + c["back"].get<std::string>();
  return s;
}

TEST(Content, DecksFormANestedTreeWithRichCards) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  auto decks = t.get("/api/mobile/decks/", token)["decks"];
  ASSERT_GE(decks.size(), 12u);
  std::map<int64_t, json> by_id;
  int64_t total = 0, nested = 0;
  // The map is filled before the loop so a nested deck's parent is found whatever order the list
  // has.
  for (auto& d : decks) by_id[d["id"]] = d;
  std::string everything;
  for (auto& d : decks) {
    if (d["parent_id"].is_null()) {
      // Only top-level decks are summed, since each one's total_cards already covers its subtree
      // and adding children would count cards twice.
      total += d["total_cards"].get<int64_t>();
      EXPECT_GT(d["new_count"].get<int64_t>(), 0) << d["title"];
      EXPECT_LE(d["new_count"].get<int64_t>(), 20) << "the default daily limit caps new cards";
      auto fetched =
          t.get("/api/mobile/study/fetch/" + std::to_string(d["id"].get<int64_t>()) + "/", token);
      // Fetching a top-level deck returns every card of its subtree, so the count must equal
      // total_cards.
      EXPECT_EQ(fetched["cards"].size(), d["total_cards"].get<size_t>())
          << "fetch covers the whole tree";
      EXPECT_EQ(fetched["user"]["username"], "demo");
      everything += all_text(fetched["cards"]);
    } else {
      nested++;
      EXPECT_TRUE(by_id.count(d["parent_id"])) << "parent exists";
    }
  }
  EXPECT_GE(total, 600);
  EXPECT_GE(nested, 10);
  // Each kind of rich markup must occur at least once in the fetched text: chemistry macros,
  // inline math, molecule elements and cloze spans.
  for (auto needle : {"\\ce{", "\\(", "<smiles-mol smiles=", "class=\"cloze\"", "cloze-reveal"})
    EXPECT_NE(everything.find(needle), std::string::npos) << needle;
}

TEST(Content, ClozeSiblingsShareANoteAndCarryProgressFields) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  int64_t elements = 0;
  auto decks = t.get("/api/mobile/decks/", token);
  for (auto& d : decks["decks"])
    if (d["title"] == "Chemistry::Periodic Table::Elements") elements = d["id"];
  ASSERT_GT(elements, 0);
  auto cards = t.get("/api/mobile/study/fetch/" + std::to_string(elements) + "/", token)["cards"];
  std::map<int64_t, int> per_note;
  for (auto& c : cards) {
    ASSERT_FALSE(c["parent_card_id"].is_null());
    int64_t note = c["parent_card_id"];
    // A cloze card's id divided by 1000 is its note's id, so cards 12001 and 12002 both belong to
    // note 12.
    EXPECT_EQ(c["id"].get<int64_t>() / 1000, note);
    per_note[note]++;
    for (auto k : {"deck_id", "order", "state", "stability", "difficulty", "interval", "step",
                   "reps", "lapses", "due", "last_review", "is_suspended", "is_leech", "is_marked",
                   "buried_until", "first_studied_at"})
      EXPECT_TRUE(c.contains(k)) << k;
    // This user has studied nothing in this deck, so every card is new (state 0).
    EXPECT_EQ(c["state"], 0);
  }
  // Each note in this deck yields exactly two sibling cards.
  for (auto& [note, n] : per_note) EXPECT_EQ(n, 2) << note;
  t.get("/api/mobile/study/fetch/999999/", token, 404);
}

TEST(Content, CatalogueHasBanksChaptersAndAFullLengthPaper) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  auto banks = t.get("/api/mobile/qbank/?_t=1", token)["banks"];
  ASSERT_GE(banks.size(), 2u);
  int chapters = 0;
  int64_t questions = 0;
  json paper;
  for (auto& b : banks)
    for (auto& s : b["subjects"])
      for (auto& c : s["chapters"]) {
        chapters++;
        questions += c["total_questions"].get<int64_t>();
        // The "all" pool of a chapter counts every question in it.
        EXPECT_EQ(c["pool_counts"]["all"], c["total_questions"]);
        // The chapter of 200 questions is taken as the full-length paper; the loop keeps the last
        // such chapter.
        if (c["total_questions"] == 200) paper = c;
      }
  EXPECT_GE(chapters, 20);
  EXPECT_GE(questions, 800);
  ASSERT_FALSE(paper.is_null());
  EXPECT_TRUE(paper["is_flp"].get<bool>());

  // The paper's subjects run in the order and lengths of its layout.
  auto fetched =
      t.get("/api/mobile/qbank/fetch/" + std::to_string(paper["id"].get<int64_t>()) + "/", token);
  ASSERT_EQ(fetched["questions"].size(), 200u);
  std::vector<std::pair<std::string, int>> runs;
  for (auto& q : fetched["questions"]) {
    std::string s = q["subject"];
    // Consecutive questions of one subject collapse into one (subject, count) run; 68 + 54 + 54 +
    // 18 + 6 = 200, so no subject reappears later.
    if (runs.empty() || runs.back().first != s) runs.push_back({s, 0});
    runs.back().second++;
  }
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, int>>{{"Biology", 68},
                                                            {"Chemistry", 54},
                                                            {"Physics", 54},
                                                            {"English", 18},
                                                            {"Logical Reasoning", 6}}));
}

TEST(Qbank, FetchedQuestionsAreSealedAndVerifyOffline) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  auto answer = t.get("/api/mobile/qbank/fetch/4/", token);
  for (auto k :
       {"chapter", "is_flp", "is_completed", "questions", "total_in_chapter", "session_id"})
    EXPECT_TRUE(answer.contains(k)) << k;
  ASSERT_FALSE(answer["questions"].empty());
  auto db = t.service->app().db();
  for (auto& q : answer["questions"]) {
    // The key and the explanation never travel in the clear; they are checked only through the
    // hash and the sealed text.
    EXPECT_FALSE(q.contains("correct_option"));
    EXPECT_FALSE(q.contains("explanation_html"));
    int64_t id = q["id"];
    auto stored =
        db->rows("SELECT correct_option, explanation_html FROM questions WHERE id = ?", id)[0];
    // The test recovers the letter with the content salt, as the app does offline, and compares it
    // with the stored key.
    auto letter = dz::resolve_letter(t.content_salt, id, q["answer_hash"]);
    ASSERT_EQ(letter, stored["correct_option"].get<std::string>()) << id;
    EXPECT_EQ(dz::open_explanation(t.content_salt, id, *letter, q["encrypted_explanation"]),
              stored["explanation_html"].get<std::string>());
    // Any wrong letter suffices: B when the key is A, else A.
    std::string other = *letter == "A" ? "B" : "A";
    EXPECT_EQ(dz::open_explanation(t.content_salt, id, other, q["encrypted_explanation"]),
              std::nullopt);
    // Royal Jelly never offers to strike out the key.
    for (auto& l : q["royal_jelly_distractors"]) EXPECT_NE(l.get<std::string>(), *letter);
    EXPECT_NE(q["royal_jelly_prune"].get<std::string>(), *letter);
  }
  t.get("/api/mobile/qbank/fetch/999999/", token, 404);
}

TEST(Qbank, HidingItemsShowsThemInTheHibernaculum) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  // Hiding chapter 2 and deck 1 lists them in the dashboard's hibernaculum, chapter 2 with its 30
  // questions.
  t.send("POST", "/api/user/chapters/toggle-suspension/", {{"chapter_id", 2}, {"is_hidden", true}},
         token);
  t.send("POST", "/api/user/decks/toggle-suspension/", {{"deck_id", 1}, {"is_hidden", true}},
         token);
  auto hib = t.get("/api/mobile/dashboard/?_t=5", token)["hibernaculum"];
  ASSERT_EQ(hib["suspended_chapters"].size(), 1u);
  EXPECT_EQ(hib["suspended_chapters"][0]["id"], 2);
  EXPECT_EQ(hib["suspended_chapters"][0]["total_questions"], 30);
  ASSERT_EQ(hib["suspended_decks"].size(), 1u);
  EXPECT_GT(hib["suspended_decks"][0]["total_cards"].get<int64_t>(), 0);
  // Other users are not affected.
  t.create_user("other", "other-password-1");
  // Hiding is per user: a new account sees no suspended chapters.
  EXPECT_TRUE(
      t.get("/api/mobile/dashboard/", t.login("other"))["hibernaculum"]["suspended_chapters"]
          .empty());
  // Unhiding both removes them from the dashboard again.
  t.send("POST", "/api/user/chapters/toggle-suspension/", {{"chapter_id", 2}, {"is_hidden", false}},
         token);
  t.send("POST", "/api/user/decks/toggle-suspension/", {{"deck_id", 1}, {"is_hidden", false}},
         token);
  hib = t.get("/api/mobile/dashboard/", token)["hibernaculum"];
  EXPECT_TRUE(hib["suspended_chapters"].empty());
  EXPECT_TRUE(hib["suspended_decks"].empty());
  // An unknown chapter gets 404 and a bank id that is not a number gets 400.
  t.send("POST", "/api/user/chapters/toggle-suspension/",
         {{"chapter_id", 99999}, {"is_hidden", true}}, token, 404);
  t.send("POST", "/api/user/qbanks/toggle-suspension/", {{"bank_id", "x"}}, token, 400);
}

TEST(Study, CramSessionsRoundTripAndRejectBadInput) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  // With no stored session the answer is still success, with a null session.
  auto empty = t.get("/api/mobile/cram-session/?deck_id=2&filter=marked", token);
  EXPECT_EQ(empty["status"], "success");
  EXPECT_TRUE(empty["session"].is_null());
  json save = {{"deck_id", 2},      {"filter_mode", "marked"}, {"sort_mode", "hardest"},
               {"cursor_index", 3}, {"total_cards", 5},        {"card_ids", {5, 4, 3, 2, 1}}};
  t.send("POST", "/api/mobile/cram-session/save/", save, token);
  auto got = t.get("/api/mobile/cram-session/?deck_id=2&filter=marked", token)["session"];
  EXPECT_EQ(got["card_ids"], json({5, 4, 3, 2, 1}));
  EXPECT_EQ(got["sort_mode"], "hardest");
  EXPECT_EQ(got["cursor_index"], 3);
  // Each entry changes one field of a valid save to a value the server must refuse with 400 and a
  // message: an unknown filter or sort mode, a negative cursor, a non-integer card id or deck id
  // 0.
  for (auto [key, bad] : std::vector<std::pair<std::string, json>>{{"filter_mode", "odd"},
                                                                   {"sort_mode", "random"},
                                                                   {"cursor_index", -1},
                                                                   {"card_ids", {1, "x"}},
                                                                   {"deck_id", 0}}) {
    auto b = save;
    b[key] = bad;
    auto res = t.send("POST", "/api/mobile/cram-session/save/", b, token, 400);
    EXPECT_FALSE(res["message"].get<std::string>().empty()) << key;
  }
  // A rejected save left the stored session alone.
  EXPECT_EQ(
      t.get("/api/mobile/cram-session/?deck_id=2&filter=marked", token)["session"]["cursor_index"],
      3);
  // Deleting by deck and filter leaves a null session behind.
  t.send("POST", "/api/mobile/cram-session/delete/", {{"deck_id", 2}, {"filter_mode", "marked"}},
         token);
  EXPECT_TRUE(
      t.get("/api/mobile/cram-session/?deck_id=2&filter=marked", token)["session"].is_null());
}

TEST(Study, StatsResetAndDashboardFollowStoredHistory) {
  auto& t = TestService::get();
  // A fresh user keeps the figures free of other tests' reviews.
  t.create_user("historian", "historian-password");
  auto token = t.login("historian");
  auto uid = t.get("/api/mobile/profile/", token)["user"]["id"].get<int64_t>();
  auto now = dz::now_ms();
  const int64_t day = 86400000;
  {
    // Three days of reviews on one card, as a sync would have stored them.
    auto db = t.service->app().db();
    auto card = db->rows("SELECT id, deck_id FROM cards WHERE deck_id = 2 ORDER BY id LIMIT 1")[0];
    // Reviews 2, 1 and 0 days ago, with grade 1 on the middle day and 3 on the others, each taking
    // 6 seconds on the front and 4 on the back.
    for (int d = 2; d >= 0; d--)
      db->run(
          "INSERT INTO review_log (user_id, card_id, deck_id, grade, state_before, state_after, "
          "front_seconds, back_seconds, reviewed_at) "
          "VALUES (?,?,?,?,1,2,6,4,?)",
          uid, card["id"].get<int64_t>(), card["deck_id"].get<int64_t>(), d == 1 ? 1 : 3,
          now - d * day);
    // One progress row in state 2 with an interval of 25 days, due one second ago.
    db->run(
        "INSERT INTO card_progress (user_id, card_id, deck_id, state, stability, interval_days, "
        "reps, due, last_reviewed, first_studied_at, updated_at) "
        "VALUES (?,?,?,2,30,25,3,?,?,?,?)",
        uid, card["id"].get<int64_t>(), card["deck_id"].get<int64_t>(), now - 1000, now,
        now - 2 * day, now);
  }
  auto dash = t.get("/api/mobile/dashboard/", token);
  // Only the review made now falls on today; the three consecutive days make a streak of 3.
  EXPECT_EQ(dash["pulse"]["reviews_today"], 1);
  EXPECT_EQ(dash["pulse"]["total_reviews"], 3);
  EXPECT_EQ(dash["pulse"]["streak"], 3);
  // One grade of 1 among three reviews gives 2 / 3 = 66.7 percent retention.
  EXPECT_EQ(dash["pulse"]["retention_rate"], 66.7);
  EXPECT_EQ(dash["pulse"]["mature_count"], 1);
  // The card is due because its due time lies one second in the past.
  EXPECT_EQ(dash["pulse"]["review_due"], 1);
  // Average time per card is the front plus back seconds, 6 + 4 = 10.
  EXPECT_EQ(dash["pace"]["avg_seconds_per_card"], 10.0);
  // One heatmap entry per day with reviews; the hourly chart has 24 labels and the long chart 52
  // points.
  EXPECT_EQ(dash["charts"]["heatmap_data"].size(), 3u);
  EXPECT_EQ(dash["charts"]["activity_day"]["labels"].size(), 24u);
  EXPECT_EQ(dash["charts"]["activity_365d"]["data"].size(), 52u);
  EXPECT_EQ(dash["user"]["streak"], 3);
  for (auto k : {"qbank", "qbank_pace", "subject_heat", "bleeding_chapters", "active_seasons",
                 "latest_desktop_version"})
    EXPECT_TRUE(dash.contains(k)) << k;

  auto stats = t.get("/api/mobile/deck/2/stats/", token)["stats"];
  EXPECT_EQ(stats["total_reviews"], 3);
  // Index 3 of maturity_data counts this one card; after the reset it drops to 0.
  EXPECT_EQ(stats["maturity_data"][3], 1);
  EXPECT_EQ(stats["counts"]["review"], 1);
  auto pulse = t.get("/api/mobile/analytics/pulse/", token)["data"];
  EXPECT_EQ(pulse["state_dist"]["Review"], 1);

  t.send("POST", "/api/mobile/deck/2/reset/", json::object(), token);
  stats = t.get("/api/mobile/deck/2/stats/", token)["stats"];
  EXPECT_EQ(stats["maturity_data"][3], 0);
  // The reset clears progress but keeps all three logged reviews.
  EXPECT_EQ(stats["total_reviews"], 3) << "the review log survives a reset";
}

TEST(Admin, CardEditingIsForSuperusersOnly) {
  auto& t = TestService::get();
  auto demo = t.login("demo");
  auto admin = t.login("admin");
  // A non-superuser gets 403 on every admin card route: read, edit, delete and inject.
  t.get("/api/mobile/admin/card/1/", demo, 403);
  t.send("PUT", "/api/mobile/admin/card/1/", {{"front_html", "x"}}, demo, 403);
  t.send("DELETE", "/api/mobile/admin/card/1/", json(), demo, 403);
  t.send("POST", "/api/mobile/admin/cards/inject/",
         {{"deck_id", 2}, {"cards", {{{"front", "f"}, {"back", "b"}}}}}, demo, 403);
  // The refused PUT left the card's front unchanged.
  EXPECT_NE(t.get("/api/mobile/admin/card/1/", admin)["card"]["front_html"], "x")
      << "the refused edit changed nothing";

  auto before = t.get("/api/mobile/study/fetch/2/", admin)["content_version"].get<int64_t>();
  auto made = t.send("POST", "/api/mobile/admin/cards/inject/",
                     {{"deck_id", 2},
                      {"cards",
                       {{{"front", "Front one"}, {"back", "Back one"}},
                        {{"front", "Front two"}, {"back", "Back two"}}}}},
                     admin);
  ASSERT_EQ(made["card_ids"].size(), 2u);
  auto id = std::to_string(made["card_ids"][0].get<int64_t>());
  // A PUT with only front_html changes the front and keeps the back.
  t.send("PUT", "/api/mobile/admin/card/" + id + "/", {{"front_html", "Edited front"}}, admin);
  auto card = t.get("/api/mobile/admin/card/" + id + "/", admin)["card"];
  EXPECT_EQ(card["front_html"], "Edited front");
  EXPECT_EQ(card["back_html"], "Back one");
  t.send("DELETE", "/api/mobile/admin/card/" + id + "/", json(), admin);
  t.get("/api/mobile/admin/card/" + id + "/", admin, 404);
  // Injecting, editing and deleting cards raised the content_version that study fetches report.
  EXPECT_GT(t.get("/api/mobile/study/fetch/2/", admin)["content_version"].get<int64_t>(), before);
  // A card whose front is only spaces and that has no back is refused with 400.
  t.send("POST", "/api/mobile/admin/cards/inject/",
         {{"deck_id", 2}, {"cards", {{{"front", "  "}}}}}, admin, 400);
}

TEST(Misc, ReportsGoalsAndUnknownRoutes) {
  auto& t = TestService::get();
  auto token = t.login("demo");
  EXPECT_EQ(t.send("POST", "/api/mobile/bug-report/",
                   {{"card_id", 1}, {"message", "Typo on the back"}}, token)["status"],
            "success");
  // A message of only spaces is refused with 400.
  t.send("POST", "/api/mobile/bug-report/", {{"card_id", 1}, {"message", "   "}}, token, 400);
  // Goals sent as a list set chapter 3's daily target, which then shows as its target in the
  // question bank tree.
  t.send("POST", "/api/mobile/qbank/goals/",
         {{"goals", {{{"chapter_id", 3}, {"daily_target", 12}}}}}, token);
  json chapter;
  auto tree = t.get("/api/mobile/qbank/", token);
  for (auto& b : tree["banks"])
    for (auto& s : b["subjects"])
      for (auto& c : s["chapters"])
        if (c["id"] == 3) chapter = c;
  EXPECT_EQ(chapter["target"], 12);
  // A negative daily target sent as a flat object is refused with 400.
  t.send("POST", "/api/mobile/qbank/goals/", {{"chapter_id", 3}, {"daily_target", -1}}, token, 400);
  // An unknown route answers 404 with a JSON message.
  auto missing = t.get("/api/mobile/no-such-thing/", token, 404);
  EXPECT_FALSE(missing["message"].get<std::string>().empty());
}

TEST(WebPages, SignupNeedsTheFormTokenAndCreatesAWorkingAccount) {
  auto& t = TestService::get();
  auto c = t.client();
  auto form = c.Get("/signup/");
  ASSERT_EQ(form->status, 200);
  std::smatch m;
  // The form embeds a 64-hex-digit token; the same token must come back both as a field and in the
  // dz_csrf cookie.
  std::regex re("name=\"csrf_token\" value=\"([0-9a-f]{64})\"");
  ASSERT_TRUE(std::regex_search(form->body, m, re));
  std::string csrf = m[1];
  httplib::Params p = {{"csrf_token", csrf},
                       {"username", "newstudent"},
                       {"email", "new@student.example"},
                       {"password", "long-enough-pw"},
                       {"password2", "long-enough-pw"}};
  // Without the cookie the form token alone gets 403 and no account is made.
  EXPECT_EQ(c.Post("/signup/", p)->status, 403) << "no cookie, no account";
  httplib::Headers cookie = {{"Cookie", "dz_csrf=" + csrf}};
  auto bad = p;
  // httplib::Params is a multimap, so the old password2 is erased first; emplace alone would add a
  // second value.
  bad.erase("password2");
  bad.emplace("password2", "different-pw-1");
  EXPECT_EQ(c.Post("/signup/", cookie, bad)->status, 400);
  EXPECT_EQ(c.Post("/signup/", cookie, p)->status, 200);
  // Posting the same valid form twice fails the second time with 400 because the account exists.
  EXPECT_EQ(c.Post("/signup/", cookie, p)->status, 400) << "duplicate";
  // The new account signs in by its email.
  auto login =
      c.Post("/api/mobile/login/",
             json{{"username", "new@student.example"}, {"password", "long-enough-pw"}}.dump(),
             "application/json");
  EXPECT_EQ(login->status, 200);
  EXPECT_EQ(c.Get("/password_reset/")->status, 200);
  EXPECT_EQ(c.Get("/download-desktop/")->status, 200);
}

}  // namespace
}  // namespace dzt
