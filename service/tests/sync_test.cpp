// The sync protocol over HTTP, with simulated devices that keep state the way the app does.
#include <gtest/gtest.h>

#include <set>

#include "fixture.hpp"

namespace dzt {
namespace {

// One signed-in device: its token and the sync state the app stores between calls.
struct Device {
  // Bearer token of the session this device holds.
  std::string token;
  // Keyed by deck id as text; while it is empty the next request is marked as a bootstrap.
  std::map<std::string, int64_t> deck_cards;  // deck id -> cards held
  // Per-deck `card_content_etag` values from earlier answers, sent back so the server can compare
  // them.
  json card_etags = json::object();
  // Null until the first applied sync, then the last `server_sync_time`.
  json since = nullptr;
  // ETag of the last applied 200 answer, sent as If-None-Match on the next sync.
  std::string etag;
  // Highest review-log and attempt ids received; the server sends only entries above them.
  int64_t last_revlog_id = 0, last_attempt_id = 0;
  std::map<int64_t, std::set<int64_t>> answered;  // chapter -> questions with attempts

  // Builds the delta body from the stored state. Per-deck new, learn and review counts are always
  // 0, and each chapter maps to how many distinct questions have attempts. The update lists are
  // empty, and tests that need updates edit the returned JSON.
  json request() const {
    json decks = json::object();
    for (auto& [id, n] : deck_cards)
      decks[id] = {{"total_cards", n}, {"new", 0}, {"learn", 0}, {"review", 0}};
    json chapters = json::object();
    for (auto& [ch, qs] : answered) chapters[std::to_string(ch)] = qs.size();
    return {{"client_decks", decks},
            {"client_chapters", chapters},
            {"is_bootstrap", deck_cards.empty()},
            {"propolis_updates", json::array()},
            {"flagged_updates", json::array()},
            {"last_revlog_id", last_revlog_id},
            {"last_attempt_id", last_attempt_id},
            {"client_card_etags", card_etags},
            {"last_progress_sync_time", since}};
  }
};

// Status, parsed body (null when the body is empty, as on 304) and the ETag header of one delta
// call.
struct Answer {
  int status = 0;
  json body;
  std::string etag;
};

class Sync : public ::testing::Test {
 protected:
  // Every fixture instance refers to the one shared service.
  TestService& t = TestService::get();

  // A fresh account per test keeps the tests independent.
  std::string new_user() {
    // A running counter plus the clock modulo 100000 gives names like "sync3_41234". The password
    // is "pw-" plus the name, which `create_user` records for `sign_in`.
    static int n = 0;
    auto name = "sync" + std::to_string(++n) + "_" + std::to_string(dz::now_ms() % 100000);
    t.create_user(name, "pw-" + name);
    return name;
  }
  // Logs in without the fixture's token cache, so each call yields a separate session, i.e. a
  // separate device.
  Device sign_in(const std::string& user) {
    auto res = t.client().Post("/api/mobile/login/",
                               json{{"username", user}, {"password", t.passwords[user]}}.dump(),
                               "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return Device{json::parse(res->body)["token"]};
  }

  // Sends one delta without changing the device, so tests can probe the server with arbitrary
  // bodies while the stored state stays put.
  Answer post_delta(const Device& d, const json& body, const std::string& if_none_match = "") {
    const std::string path = "/api/mobile/sync/delta/";
    auto h = t.headers("POST", path, d.token);
    if (!if_none_match.empty()) h.emplace("If-None-Match", if_none_match);
    auto res = t.client().Post(path, h, body.dump(), "application/json");
    if (!res) throw std::runtime_error("no answer for the delta");
    Answer a{res->status, json(), res->get_header_value("ETag")};
    if (!res->body.empty()) a.body = json::parse(res->body);
    return a;
  }

  // A full sync as the app runs it: send the stored state, apply what comes back.
  Answer sync(Device& d) {
    // Any non-200 answer, 304 included, is returned before the device state is touched.
    auto a = post_delta(d, d.request(), d.etag);
    if (a.status != 200) return a;
    const json& b = a.body;
    // New decks get a count of 0; try_emplace leaves existing counts alone.
    for (auto& deck : b["decks"])
      d.deck_cards.try_emplace(std::to_string(deck["id"].get<int64_t>()), 0);
    // The first pass zeroes the count of every deck that has cards in an updated queue, and the
    // second pass counts them. That way a resent queue replaces a count instead of adding to it,
    // e.g. a deck holding 3 that receives 4 cards ends at 4, not 7.
    for (auto& [deck, q] : b["updated_study_queues"].items()) {
      d.card_etags[deck] = q["card_content_etag"];
      for (auto& c : q["cards"]) d.deck_cards[std::to_string(c["deck_id"].get<int64_t>())] = 0;
    }
    for (auto& [deck, q] : b["updated_study_queues"].items())
      for (auto& c : q["cards"]) d.deck_cards[std::to_string(c["deck_id"].get<int64_t>())]++;
    // Cursors only move up, so an answer with older ids cannot pull them back.
    for (auto& e : b["revlog_delta"])
      d.last_revlog_id = std::max(d.last_revlog_id, e["id"].get<int64_t>());
    for (auto& e : b["qbank_attempts"]) {
      d.last_attempt_id = std::max(d.last_attempt_id, e["id"].get<int64_t>());
      d.answered[e["chapter_id"].get<int64_t>()].insert(e["question_id"].get<int64_t>());
    }
    // Resets are applied after the attempts, so attempts for a reset chapter in the same answer
    // are dropped as well.
    for (auto& ch : b["reset_chapter_ids"]) d.answered.erase(ch.get<int64_t>());
    d.since = b["server_sync_time"];
    d.etag = a.etag;
    return a;
  }

  // Syncs until the service answers 304.
  void catch_up(Device& d) {
    // Each 200 answer is applied before the next try; giving up after four keeps a server that
    // never settles from hanging the test.
    for (int i = 0; i < 4; i++)
      if (sync(d).status == 304) return;
    FAIL() << "device never caught up";
  }

  // PUT is used only when asked; every other method is sent as POST.
  json push(const Device& d, const std::string& method, const std::string& path, const json& body,
            int expect = 200) {
    auto h = t.headers(method, path, d.token);
    auto c = t.client();
    auto res = method == "PUT" ? c.Put(path, h, body.dump(), "application/json")
                               : c.Post(path, h, body.dump(), "application/json");
    if (!res) throw std::runtime_error("no answer for " + path);
    EXPECT_EQ(res->status, expect) << path << ": " << res->body;
    return res->body.empty() ? json() : json::parse(res->body);
  }

  // Returns up to n card ids that have no parent card, lowest first.
  std::vector<int64_t> card_ids(int n) {
    auto db = t.service->app().db();
    std::vector<int64_t> ids;
    auto st = db->prepare("SELECT id FROM cards WHERE parent_card_id IS NULL ORDER BY id LIMIT ?");
    st.bind_all(n);
    while (st.step()) ids.push_back(st.i64(0));
    return ids;
  }

  // One review entry in the shape the app pushes. State 1 and stability 2.3 are checked later when
  // the progress reaches another device, and `reps_before` is always one less than `reps_after`.
  json grade(int64_t card, int rating, int reps_after, const std::string& due) {
    return {{"card_id", card},
            {"deck_id", 0},
            {"original_state", 0},
            {"rating", rating},
            {"state", 1},
            {"difficulty", 5.1},
            {"stability", 2.3},
            {"due", due},
            {"elapsed_days", 0},
            {"step", 1},
            {"front_time", 4},
            {"total_time", 9},
            {"reps_before", reps_after - 1},
            {"lapses_before", 0},
            {"reps_after", reps_after},
            {"lapses_after", 0},
            {"client_interval", "10m"},
            {"app_version", "18.22.242"},
            {"platform", "desktop"},
            {"is_offline", false}};
  }

  struct Question {
    int64_t id, chapter;
    std::string correct, wrong;
  };
  // Takes up to n questions from the chapter with the smallest id. The wrong option is "B" when
  // "A" is correct and "A" otherwise, so it always differs from the correct one.
  std::vector<Question> questions(int n) {
    auto db = t.service->app().db();
    std::vector<Question> out;
    auto st = db->prepare(
        "SELECT id, chapter_id, correct_option FROM questions WHERE chapter_id = "
        "(SELECT MIN(chapter_id) FROM questions) ORDER BY id LIMIT ?");
    st.bind_all(n);
    while (st.step())
      out.push_back({st.i64(0), st.i64(1), st.text(2), st.text(2) == "A" ? "B" : "A"});
    return out;
  }

  // Returns the first column of the first row, or -1 when there is none; also used to read single
  // values such as a deck id.
  int64_t count(const std::string& sql, int64_t arg) {
    auto db = t.service->app().db();
    return db->scalar(sql, arg).value_or(-1);
  }
  int64_t user_id(const std::string& name) {
    auto db = t.service->app().db();
    // Dereferences without a check, so the user must already exist.
    return *db->scalar("SELECT id FROM users WHERE username = ?", name);
  }
};

// Collects the values into a set, so comparisons ignore order and repeated ids.
std::set<int64_t> ids_of(const json& list, const char* key) {
  std::set<int64_t> out;
  for (auto& e : list) out.insert(e[key].get<int64_t>());
  return out;
}

TEST_F(Sync, BootstrapSendsEverythingAndAnUnchangedStateGets304) {
  auto user = new_user();
  Device a = sign_in(user);
  // Kept so the identical request can be replayed with the returned tag.
  const json first = a.request();
  auto boot = post_delta(a, first);
  ASSERT_EQ(boot.status, 200);
  ASSERT_FALSE(boot.etag.empty());
  const json& b = boot.body;
  // Every section must be present in the bootstrap, even when empty.
  for (auto key : {"decks", "deck_settings", "banks", "updated_study_queues", "progress_delta",
                   "revlog_delta", "qbank_attempts", "flagged_ids", "flagged_questions",
                   "reset_chapter_ids", "propolis", "updated_qbank_queues", "deleted_deck_ids"})
    EXPECT_TRUE(b.contains(key)) << key;
  EXPECT_TRUE(b["dashboard"].contains("hibernaculum"));
  EXPECT_EQ(b["dashboard"]["user"]["username"], user);
  EXPECT_TRUE(b["server_sync_time"].is_string());
  EXPECT_FALSE(b["banks"].empty());

  // Every card of every deck arrives exactly once, each with content and progress.
  std::set<int64_t> cards;
  size_t listed = 0;
  for (auto& [deck, q] : b["updated_study_queues"].items()) {
    EXPECT_TRUE(q["card_content_etag"].is_string());
    for (auto& c : q["cards"]) {
      cards.insert(c["id"].get<int64_t>());
      listed++;
      for (auto key : {"front", "back", "order", "state", "due", "is_suspended"})
        EXPECT_TRUE(c.contains(key)) << key;
    }
  }
  // Equal counts mean no card id appeared twice across all queues.
  EXPECT_EQ(listed, cards.size());
  // "? > 0" bound to 1 is always true, so this compares against every row in the cards table.
  EXPECT_EQ(static_cast<int64_t>(cards.size()), count("SELECT COUNT(*) FROM cards WHERE ? > 0", 1));

  // The same request with the tag it got back.
  auto again = post_delta(a, first, boot.etag);
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.is_null());
  EXPECT_EQ(again.etag, boot.etag);

  // A device that applied the answer is sent nothing more and then gets 304.
  sync(a);
  catch_up(a);
  // Without If-None-Match the server answers 200 with empty queues and progress; the same tag with
  // a weak "W/" prefix must still match.
  auto after = post_delta(a, a.request());
  EXPECT_EQ(after.status, 200);
  EXPECT_TRUE(after.body["updated_study_queues"].empty());
  EXPECT_TRUE(after.body["progress_delta"].empty());
  EXPECT_EQ(post_delta(a, a.request(), "W/" + after.etag).status, 304);
}

TEST_F(Sync, TwoDevicesConvergeWithoutEchoes) {
  auto user = new_user();
  Device a = sign_in(user), b = sign_in(user);
  catch_up(a);
  catch_up(b);
  auto cards = card_ids(3);

  auto pushed = push(a, "POST", "/api/mobile/study/sync/",
                     {{"logs",
                       {grade(cards[0], 3, 1, "2030-01-02T03:04:05.678Z"),
                        grade(cards[1], 1, 1, "2030-01-02T03:05:00.000Z")}}});
  ASSERT_EQ(pushed["review_log_ids"].size(), 2u);
  EXPECT_EQ(ids_of(pushed["review_log_ids"], "card_id"), (std::set<int64_t>{cards[0], cards[1]}));

  // A pushed: its own next delta is no longer 304, yet carries none of its own work back.
  auto a_after = sync(a);
  ASSERT_EQ(a_after.status, 200);
  EXPECT_TRUE(a_after.body["revlog_delta"].empty());
  EXPECT_TRUE(a_after.body["progress_delta"].empty());

  auto b_after = sync(b);
  ASSERT_EQ(b_after.status, 200);
  const json& progress = b_after.body["progress_delta"];
  ASSERT_EQ(ids_of(progress, "card_id"), (std::set<int64_t>{cards[0], cards[1]}));
  for (auto& p : progress) {
    EXPECT_EQ(p["state"], 1);
    EXPECT_DOUBLE_EQ(p["stability"].get<double>(), 2.3);
    EXPECT_EQ(p["reps"], 1);
    EXPECT_TRUE(p["last_reviewed"].is_string());
  }
  // Picks the progress entry for cards[0] and checks its due time is relayed unchanged,
  // milliseconds included.
  EXPECT_EQ(progress[0]["card_id"] == cards[0] ? progress[0]["due"] : progress[1]["due"],
            "2030-01-02T03:04:05.678Z");
  const json& revlog = b_after.body["revlog_delta"];
  EXPECT_EQ(ids_of(revlog, "server_id"), ids_of(pushed["review_log_ids"], "server_id"));
  // On another device, each review-log entry has an id equal to its server_id.
  for (auto& e : revlog) EXPECT_EQ(e["id"], e["server_id"]);

  // B's own grade reaches A, and not B.
  push(b, "POST", "/api/mobile/study/sync/",
       {{"logs", {grade(cards[2], 4, 1, "2030-02-01T00:00:00.000Z")}}});
  auto b_own = sync(b);
  EXPECT_TRUE(b_own.body["revlog_delta"].empty());
  EXPECT_TRUE(b_own.body["progress_delta"].empty());
  auto a_gets = sync(a);
  EXPECT_EQ(ids_of(a_gets.body["progress_delta"], "card_id"), std::set<int64_t>{cards[2]});
  EXPECT_EQ(ids_of(a_gets.body["revlog_delta"], "card_id"), std::set<int64_t>{cards[2]});
}

TEST_F(Sync, CursorsNeverResendEntriesBelowThem) {
  auto user = new_user();
  Device a = sign_in(user), b = sign_in(user);
  catch_up(b);
  auto cards = card_ids(4);
  // Four separate pushes, with due dates on days 01 to 04, give four review-log ids.
  for (int i = 0; i < 4; i++)
    push(a, "POST", "/api/mobile/study/sync/",
         {{"logs",
           {grade(cards[i], 3, 1, "2030-03-0" + std::to_string(i + 1) + "T00:00:00.000Z")}}});
  auto all = sync(b).body["revlog_delta"];
  ASSERT_EQ(all.size(), 4u);
  std::vector<int64_t> ids;
  for (auto& e : all) ids.push_back(e["id"]);
  ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));

  // From any cursor, only entries above it come back.
  for (size_t k = 0; k < ids.size(); k++) {
    json req = b.request();
    req["last_revlog_id"] = ids[k];
    auto part = post_delta(b, req).body["revlog_delta"];
    EXPECT_EQ(part.size(), ids.size() - k - 1);
    for (auto& e : part) EXPECT_GT(e["id"].get<int64_t>(), ids[k]);
  }
  // After b applied the full answer, its cursor is the highest id, so nothing is resent.
  EXPECT_TRUE(sync(b).body["revlog_delta"].empty());
}

TEST_F(Sync, ResentBatchesCreateNothingTwice) {
  auto user = new_user();
  const int64_t uid = user_id(user);
  Device a = sign_in(user);
  auto cards = card_ids(3);
  // The third entry is a second review of cards[0]. After the resend there must still be three log
  // rows, the same ids, and reps for that card must be 2, not 4.
  json logs = {grade(cards[0], 3, 1, "2030-04-01T00:00:00.000Z"),
               grade(cards[1], 2, 1, "2030-04-01T00:01:00.000Z"),
               grade(cards[0], 3, 2, "2030-04-05T00:00:00.000Z")};
  auto first = push(a, "POST", "/api/mobile/study/sync/", {{"logs", logs}});
  auto again = push(a, "POST", "/api/mobile/study/sync/", {{"logs", logs}});
  EXPECT_EQ(first["review_log_ids"], again["review_log_ids"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM review_log WHERE user_id = ?", uid), 3);
  EXPECT_EQ(count("SELECT reps FROM card_progress WHERE user_id = ? AND card_id = " +
                      std::to_string(cards[0]),
                  uid),
            2);

  // Answers carry no time: a batch that repeats the device's last batch is recognised,
  // while the new answers behind it are stored.
  auto qs = questions(3);
  const std::string path = "/api/mobile/qbank/sync/";
  json answers = {{{"question_id", qs[0].id},
                   {"selected", qs[0].correct},
                   {"time_spent", 12},
                   {"is_flagged", false},
                   {"was_guess", false}},
                  {{"question_id", qs[1].id},
                   {"selected", qs[1].wrong},
                   {"time_spent", 20},
                   {"is_flagged", false},
                   {"was_guess", true}}};
  // Sums `global_total` over the chapter, so the difference shows how many answers counted
  // globally.
  auto global = [&] {
    return count("SELECT SUM(global_total) FROM questions WHERE chapter_id = ?", qs[0].chapter);
  };
  const int64_t before = global();
  auto r1 = push(a, "POST", path,
                 {{"chapter_id", qs[0].chapter}, {"answers", answers}, {"is_final", false}});
  EXPECT_EQ(r1["stored"], 2);
  auto r2 = push(a, "POST", path,
                 {{"chapter_id", qs[0].chapter}, {"answers", answers}, {"is_final", false}});
  // The identical second batch is recognised as a repeat: nothing stored and two duplicates
  // reported.
  EXPECT_EQ(r2["stored"], 0);
  EXPECT_EQ(r2["duplicates"], 2);
  // The third batch repeats the first two and adds a skipped (null selection), flagged answer;
  // only that one is stored.
  answers.push_back({{"question_id", qs[2].id},
                     {"selected", nullptr},
                     {"time_spent", 60},
                     {"is_flagged", true},
                     {"was_guess", false}});
  auto r3 = push(a, "POST", path,
                 {{"chapter_id", qs[0].chapter}, {"answers", answers}, {"is_final", false}});
  EXPECT_EQ(r3["stored"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ?", uid), 3);
  // The two real answers raise the global total, while the skip does not. The one wrong answer
  // yields one mistake record, and the flag yields one flagged row.
  EXPECT_EQ(global() - before, 2);  // the skip counts for no one
  EXPECT_EQ(count("SELECT COUNT(*) FROM mistake_records WHERE user_id = ?", uid), 1);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM flagged_questions WHERE is_flagged = 1 AND user_id = ?", uid), 1);
}

TEST_F(Sync, ChapterRestartReachesTheOtherDeviceOnce) {
  auto user = new_user();
  Device a = sign_in(user), b = sign_in(user);
  catch_up(a);
  catch_up(b);
  auto qs = questions(2);
  const int64_t ch = qs[0].chapter;
  // A's answer must reach B both as an attempt and as an updated queue for the chapter.
  push(
      a, "POST", "/api/mobile/qbank/sync/",
      {{"chapter_id", ch},
       {"answers", {{{"question_id", qs[0].id}, {"selected", qs[0].correct}, {"time_spent", 5}}}}});
  auto first = sync(b);
  ASSERT_EQ(first.body["qbank_attempts"].size(), 1u);
  EXPECT_TRUE(first.body["updated_qbank_queues"].contains(std::to_string(ch)));

  // A restarts the chapter, then answers another question in it.
  push(a, "POST", "/api/mobile/qbank/restart/" + std::to_string(ch) + "/", json::object());
  // An answer given after the restart must survive it on B.
  push(a, "POST", "/api/mobile/qbank/sync/",
       {{"chapter_id", ch},
        {"answers", {{{"question_id", qs[1].id}, {"selected", qs[1].wrong}, {"time_spent", 7}}}}});
  // B first learns only of the reset, with no attempts, and gets the post-restart answer on the
  // next sync.
  auto told = sync(b);
  EXPECT_EQ(told.body["reset_chapter_ids"], json::array({ch}));
  EXPECT_TRUE(told.body["qbank_attempts"].empty());
  auto next = sync(b);
  EXPECT_TRUE(next.body["reset_chapter_ids"].empty());
  EXPECT_EQ(ids_of(next.body["qbank_attempts"], "question_id"), std::set<int64_t>{qs[1].id});
  // A restarted the chapter itself, so it is not told of the reset.
  EXPECT_TRUE(sync(a).body["reset_chapter_ids"].empty());
}

TEST_F(Sync, ActionsSettingsAndMistakeRecordsTravel) {
  auto user = new_user();
  Device a = sign_in(user), b = sign_in(user);
  catch_up(a);
  catch_up(b);
  auto cards = card_ids(2);
  // A suspends one card, marks another, changes its deck options and answers a question wrongly,
  // which creates a propolis record.
  push(a, "POST", "/api/mobile/study/card/action/", {{"card_id", cards[0]}, {"action", "suspend"}});
  push(a, "POST", "/api/mobile/study/card/action/", {{"card_id", cards[1]}, {"action", "mark"}});
  const int64_t deck = count("SELECT deck_id FROM cards WHERE id = ?", cards[0]);
  push(a, "POST", "/api/mobile/deck/" + std::to_string(deck) + "/options/",
       {{"new_cards_per_day", 7}, {"max_reviews_per_day", 70}});
  auto qs = questions(1);
  push(a, "POST", "/api/mobile/qbank/sync/",
       {{"chapter_id", qs[0].chapter},
        {"answers", {{{"question_id", qs[0].id}, {"selected", qs[0].wrong}, {"time_spent", 9}}}}});

  auto got = sync(b).body;
  std::map<int64_t, json> progress;
  // Indexes progress by card id; a card missing from the delta reads as null and fails the checks
  // below.
  for (auto& p : got["progress_delta"]) progress[p["card_id"].get<int64_t>()] = p;
  EXPECT_EQ(progress[cards[0]]["is_suspended"], true);
  EXPECT_EQ(progress[cards[1]]["is_marked"], true);
  bool found = false;
  for (auto& s : got["deck_settings"])
    if (s["deck_id"] == deck) {
      found = true;
      EXPECT_EQ(s["new_cards_per_day"], 7);
      EXPECT_EQ(s["max_reviews_per_day"], 70);
    }
  EXPECT_TRUE(found);
  ASSERT_EQ(got["propolis"].size(), 1u);
  EXPECT_EQ(got["propolis"][0]["question_id"], qs[0].id);
  EXPECT_EQ(got["propolis"][0]["chosen_option"], qs[0].wrong);
  EXPECT_EQ(got["propolis"][0]["is_resolved"], false);

  // B edits and sterilizes the record and saves the question; A sees both.
  json req = b.request();
  req["propolis_updates"] = {{{"question_id", qs[0].id},
                              {"error_type", "misread"},
                              {"trap_analysis", "read too fast"},
                              {"correction_strategy", "slow"},
                              {"chosen_option", qs[0].wrong},
                              {"correct_option", ""},
                              {"is_resolved", true}}};
  req["flagged_updates"] = {{{"question_id", qs[0].id}, {"is_flagged", true}}};
  ASSERT_EQ(post_delta(b, req, b.etag).status, 200);
  auto seen = sync(a).body;
  ASSERT_EQ(seen["propolis"].size(), 1u);
  EXPECT_EQ(seen["propolis"][0]["trap_analysis"], "read too fast");
  EXPECT_EQ(seen["propolis"][0]["is_resolved"], true);
  EXPECT_TRUE(seen["propolis"][0]["resolved_at"].is_string());
  EXPECT_EQ(seen["flagged_ids"], json::array({qs[0].id}));
  ASSERT_EQ(seen["flagged_questions"].size(), 1u);
  EXPECT_EQ(seen["flagged_questions"][0]["chapter_id"], qs[0].chapter);

  // An older device cannot reopen a sterilized record.
  req["propolis_updates"][0]["is_resolved"] = false;
  post_delta(a, req);
  EXPECT_EQ(count("SELECT is_resolved FROM mistake_records WHERE question_id = " +
                      std::to_string(qs[0].id) + " AND user_id = ?",
                  user_id(user)),
            1);
}

TEST_F(Sync, BatchWithBadEntriesStoresTheGoodOnes) {
  auto user = new_user();
  const int64_t uid = user_id(user);
  Device a = sign_in(user);
  auto cards = card_ids(2);
  // Indexes 1 to 4 are invalid: rating 9, an unknown card id, a non-object entry and an unparsable
  // due time. Entries 0 and 5 are stored, one per card.
  json bad_rating = grade(cards[1], 9, 1, "2030-05-01T00:00:00.000Z");
  json bad_due = grade(cards[1], 3, 1, "next tuesday");
  json logs = {grade(cards[0], 3, 1, "2030-05-01T00:00:00.000Z"),
               bad_rating,
               grade(999999999, 3, 1, "2030-05-01T00:00:00.000Z"),
               "not an entry",
               bad_due,
               grade(cards[1], 3, 1, "2030-05-02T00:00:00.000Z")};
  auto r = push(a, "POST", "/api/mobile/study/sync/", {{"logs", logs}});
  EXPECT_EQ(ids_of(r["review_log_ids"], "card_id"), (std::set<int64_t>{cards[0], cards[1]}));
  std::set<int64_t> failed;
  for (auto& f : r["failed"]) {
    failed.insert(f["index"].get<int64_t>());
    EXPECT_FALSE(f["message"].get<std::string>().empty());
  }
  EXPECT_EQ(failed, (std::set<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM review_log WHERE user_id = ?", uid), 2);

  auto qs = questions(2);
  // Index 0 names an option "Z" and index 2 has a text `time_spent`; both fail, while index 1 is
  // stored.
  auto ans = push(a, "POST", "/api/mobile/qbank/sync/",
                  {{"chapter_id", qs[0].chapter},
                   {"answers",
                    {{{"question_id", qs[0].id}, {"selected", "Z"}},
                     {{"question_id", qs[1].id}, {"selected", qs[1].correct}},
                     {{"question_id", qs[1].id}, {"time_spent", "long"}}}}});
  EXPECT_EQ(ans["stored"], 1);
  EXPECT_EQ(ids_of(ans["failed"], "index"), (std::set<int64_t>{0, 2}));
}

TEST_F(Sync, BadRequestsAnswer400AndChangeNothing) {
  auto user = new_user();
  const int64_t uid = user_id(user);
  Device a = sign_in(user);
  catch_up(a);
  auto cards = card_ids(1);
  push(a, "POST", "/api/mobile/study/card/action/", {{"card_id", cards[0]}, {"action", "mark"}});
  const auto chapter = std::to_string(questions(1)[0].chapter);
  const auto deck_options =
      "/api/mobile/deck/" +
      std::to_string(count("SELECT deck_id FROM cards WHERE id = ?", cards[0])) + "/options/";
  struct Case {
    std::string path;
    json body;
  };
  // Each request is malformed or names an unknown id, and each must get 400 with a non-empty
  // message.
  const Case cases[] = {
      {"/api/mobile/study/sync/", json::object()},
      {"/api/mobile/study/sync/", {{"logs", "all of them"}}},
      {"/api/mobile/qbank/sync/", {{"answers", json::array()}}},
      {"/api/mobile/qbank/sync/", {{"chapter_id", 99999999}, {"answers", json::array()}}},
      {"/api/mobile/qbank/sync/",
       {{"chapter_id", chapter}, {"answers", {{"x", 1}}}, {"is_final", "no"}}},
      {"/api/mobile/qbank/restart/99999999/", json::object()},
      {"/api/mobile/study/card/action/", {{"card_id", cards[0]}, {"action", "explode"}}},
      {"/api/mobile/study/card/action/", {{"card_id", cards[0]}}},
      {"/api/mobile/study/card/action/", {{"card_id", "x"}, {"action", "unmark"}}},
      {"/api/mobile/study/card/action/", {{"card_id", 99999999}, {"action", "unmark"}}},
      {"/api/mobile/study/card/action/", {{"card_id", 99999999}, {"action", "unbury_all"}}},
      {"/api/mobile/deck/99999999/options/", {{"new_cards_per_day", 5}}},
      {deck_options, {{"new_cards_per_day", -5}}},
      {deck_options, {{"new_cards_per_day", "many"}}},
      {"/api/mobile/sync/delta/", {{"client_decks", json::array()}}},
      {"/api/mobile/sync/delta/", {{"utc_offset", "+05:30"}}},
      {"/api/mobile/sync/delta/", {{"last_revlog_id", "12"}}},
      {"/api/mobile/sync/delta/", {{"client_card_etags", {{"1", 5}}}}},
      {"/api/mobile/sync/delta/", {{"propolis_updates", "none"}}},
  };
  for (const auto& c : cases) {
    auto r = push(a, "POST", c.path, c.body, 400);
    EXPECT_TRUE(r.is_object() && r["message"].is_string() &&
                !r["message"].get<std::string>().empty())
        << c.path << " " << c.body.dump();
  }
  // The mark made before is intact and nothing else was written.
  EXPECT_EQ(count("SELECT is_marked FROM card_progress WHERE user_id = ?", uid), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM card_progress WHERE user_id = ?", uid), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ?", uid), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deck_settings WHERE user_id = ?", uid), 0);

  // One bad update inside a good delta is reported and the rest applied.
  json req = a.request();
  auto q = questions(1)[0];
  req["flagged_updates"] = {{{"question_id", 99999999}, {"is_flagged", true}},
                            {{"question_id", q.id}, {"is_flagged", true}}};
  auto d = post_delta(a, req);
  ASSERT_EQ(d.status, 200);
  ASSERT_EQ(d.body["rejected_updates"].size(), 1u);
  EXPECT_EQ(d.body["rejected_updates"][0]["question_id"], 99999999);
  EXPECT_EQ(d.body["flagged_ids"], json::array({q.id}));
}

}  // namespace
}  // namespace dzt
