// Bootstrap delta of a well-used account on a large data set (answer size and time), the
// 304 answer to an unchanged device, a push of 500 grades, and the delta that brings those
// grades to a second device.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>

#include "auth.hpp"
#include "crypto.hpp"
#include "server.hpp"

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Maps each random byte to one of the 62 letters and digits by modulo, producing generated secrets
// and salts for the config.
std::string secret_text(size_t n) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (unsigned char c : dz::crypto::random_bytes(n)) out.push_back(a[c % a.size()]);
  return out;
}

// Milliseconds elapsed since t on the steady clock.
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One signed-in device. Each request carries a timestamp and a signature made from the shared
// secret, plus the bearer token and an If-None-Match tag when they are set.
struct Client {
  int port;
  std::string secret, token;
  httplib::Result post(const std::string& path, const json& body, const std::string& etag = "") {
    // Opens a fresh connection per call, with a 300-second read timeout so large bootstrap answers
    // at big scales are not cut off.
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(300, 0);
    // The timestamp is in seconds and is signed together with the method and path.
    auto ts = dz::now_ms() / 1000;
    httplib::Headers h = {{"X-Vespin-Timestamp", std::to_string(ts)},
                          {"X-Vespin-Signature", dz::sign_request(secret, "POST", path, ts)}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    if (!etag.empty()) h.emplace("If-None-Match", etag);
    return c.Post(path, h, body.dump(), "application/json");
  }
};

// History of a long-time user: progress on a third of the cards, a review log, answers in
// many chapters, mistake records and saved questions.
void give_history(dz::Db& db, int64_t uid) {
  // The fixed seed 7 gives the same data set the same history on every run.
  std::mt19937 rng(7);
  const int64_t now = dz::now_ms(), day = 86400000;
  // All history inserts run inside one transaction.
  db.transaction([&] {
    // Every third card by id gets progress, with `last` falling 0 to 59 days back. For example, a
    // `last` 5 days back gives a due date 5 days ahead and a first study 35 days back.
    auto cards = db.rows("SELECT id, deck_id FROM cards WHERE id % 3 = 0");
    for (auto& c : cards) {
      int64_t last = now - static_cast<int64_t>(rng() % 60) * day;
      db.run(
          "INSERT INTO card_progress (user_id, card_id, deck_id, state, stability, difficulty, "
          "interval_days, reps, due, last_reviewed, first_studied_at, updated_at) "
          "VALUES (?,?,?,2,12.5,5.2,10,4,?,?,?,?)",
          uid, c["id"].get<int64_t>(), c["deck_id"].get<int64_t>(), last + 10 * day, last,
          last - 30 * day, now);
      // Two review-log entries per card, one at `last` and one a day earlier.
      for (int r = 0; r < 2; r++)
        db.run(
            "INSERT INTO review_log (user_id, card_id, deck_id, grade, state_before, "
            "state_after, stability_after, difficulty_after, reps_after, front_seconds, "
            "back_seconds, reviewed_at) VALUES (?,?,?,3,2,2,12.5,5.2,4,5,4,?)",
            uid, c["id"].get<int64_t>(), c["deck_id"].get<int64_t>(), last - r * day);
    }
    // Every fourth question gets one attempt. The attempt is correct unless rng() % 3 is 0, so
    // about two in three are right; right answers pick "A" and wrong ones "B".
    auto qs = db.rows("SELECT id, chapter_id FROM questions WHERE id % 4 = 0");
    for (auto& q : qs) {
      bool right = rng() % 3 != 0;
      db.run(
          "INSERT INTO qbank_attempts (user_id, question_id, chapter_id, selected_option, "
          "is_correct, time_spent_seconds, created_at) VALUES (?,?,?,?,?,40,?)",
          uid, q["id"].get<int64_t>(), q["chapter_id"].get<int64_t>(), right ? "A" : "B", right,
          now - static_cast<int64_t>(rng() % 30) * day);
      // Wrong answers also get a mistake record; OR IGNORE leaves any conflicting row in place
      // instead of failing the transaction.
      if (!right)
        db.run(
            "INSERT OR IGNORE INTO mistake_records (user_id, question_id, chapter_id, "
            "chosen_option, created_at, updated_at) VALUES (?,?,?,'B',?,?)",
            uid, q["id"].get<int64_t>(), q["chapter_id"].get<int64_t>(), now, now);
      // About one question in 20 is flagged, whether or not it was answered right.
      if (rng() % 20 == 0)
        db.run(
            "INSERT OR IGNORE INTO flagged_questions (user_id, question_id, updated_at) "
            "VALUES (?,?,?)",
            uid, q["id"].get<int64_t>(), now);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 1;
  // Only "--scale N" is read. The scan steps one argument at a time, and a value below 1 becomes
  // 1.
  for (int i = 1; i + 1 < argc; i++)
    if (std::string(argv[i]) == "--scale") scale = std::max(1, std::atoi(argv[i + 1]));

  char tmpl[] = "/tmp/dozuzo-sync-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  const std::string secret = secret_text(45);
  // The signing secret is kept in `secret` so the devices can sign with the same value the service
  // is configured with.
  json cfg = {
      {"service_base_url", "http://127.0.0.1:1"}, {"web_host", "bench.example"},
      {"cdn_host", "cdn.bench.example"},          {"signing_secret", secret},
      {"storage_passphrase", secret_text(40)},    {"storage_salt", secret_text(23)},
      {"content_salt", secret_text(25)},          {"support_url", "mailto:x@bench.example"}};
  std::ofstream(dir / "config.json") << cfg.dump();

  // t0 covers service start and the bench user's history inserts, which together are printed as
  // "data set ready".
  auto t0 = Clock::now();
  dz::ServiceOptions o;
  o.config_path = (dir / "config.json").string();
  o.data_dir = dir / "data";
  o.port = 0;
  o.threads = 4;
  o.quiet = true;
  o.seed.scale = scale;
  auto service = std::make_unique<dz::Service>(o);
  service->start();
  int64_t uid = 0;
  {
    auto db = service->app().db();
    auto now = dz::now_ms();
    // Inserts the bench user straight into the database so the history can be written under its
    // id.
    db->run(
        "INSERT INTO users (username, email, password_hash, created_at, updated_at) "
        "VALUES ('bench', 'bench@bench.example', ?, ?, ?)",
        dz::hash_password("bench-password", 1000), now, now);
    uid = db->last_insert_id();
    give_history(*db, uid);
  }
  std::printf("data set ready in %.1f s (scale %d)\n", ms_since(t0) / 1000, scale);

  // Each call signs in again and returns a device with its own token; a non-200 answer throws,
  // which ends the program.
  auto sign_in = [&] {
    Client c{service->port(), secret, ""};
    auto r = c.post("/api/mobile/login/", {{"username", "bench"}, {"password", "bench-password"}});
    if (!r || r->status != 200) throw std::runtime_error("sign-in failed");
    c.token = json::parse(r->body)["token"];
    return c;
  };
  // Two devices on one account: a pushes grades, and b later asks for a delta.
  Client a = sign_in(), b = sign_in();
  {
    auto db = service->app().db();
    std::printf(
        "account: %lld progress rows, %lld review-log entries, %lld attempts, %lld "
        "mistake records; %lld cards, %lld questions in the data set\n",
        (long long)*db->scalar("SELECT COUNT(*) FROM card_progress WHERE user_id = ?", uid),
        (long long)*db->scalar("SELECT COUNT(*) FROM review_log WHERE user_id = ?", uid),
        (long long)*db->scalar("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ?", uid),
        (long long)*db->scalar("SELECT COUNT(*) FROM mistake_records WHERE user_id = ?", uid),
        (long long)*db->scalar("SELECT COUNT(*) FROM cards WHERE ? > 0", 1),
        (long long)*db->scalar("SELECT COUNT(*) FROM questions WHERE ? > 0", 1));
  }

  // A first sync from an empty device: no known decks, chapters, tags or ids, and no previous sync
  // time.
  const json boot = {{"client_decks", json::object()},
                     {"client_chapters", json::object()},
                     {"is_bootstrap", true},
                     {"propolis_updates", json::array()},
                     {"flagged_updates", json::array()},
                     {"last_revlog_id", 0},
                     {"last_attempt_id", 0},
                     {"client_card_etags", json::object()},
                     {"last_progress_sync_time", nullptr}};
  std::string etag;
  json b_state;
  // Both devices bootstrap with the identical request. Because b runs last, `etag` and `b_state`
  // hold device b's results after the loop.
  for (auto* dev : {&a, &b}) {
    auto t = Clock::now();
    auto r = dev->post("/api/mobile/sync/delta/", boot);
    double took = ms_since(t);
    if (!r || r->status != 200) throw std::runtime_error("bootstrap failed");
    auto body = json::parse(r->body);
    size_t cards = 0, questions = 0;
    // Card and question totals are summed across every queue in the answer; the last printed
    // figure is the size of the "propolis" array, labelled as mistake records.
    for (auto& [k, q] : body["updated_study_queues"].items()) cards += q["cards"].size();
    for (auto& [k, q] : body["updated_qbank_queues"].items()) questions += q["questions"].size();
    std::printf(
        "bootstrap delta: %.0f ms, %.1f MB, %zu cards, %zu progress, %zu review-log, "
        "%zu attempts, %zu questions, %zu mistake records\n",
        took, r->body.size() / 1e6, cards, body["progress_delta"].size(),
        body["revlog_delta"].size(), body["qbank_attempts"].size(), questions,
        body["propolis"].size());
    etag = r->get_header_value("ETag");
    // What device B would send next, after applying its answer.
    json decks = json::object(), tags = json::object(), chapters = json::object();
    // Every deck in the answer starts at zero, then each card in the updated queues adds one to
    // its deck, so a deck sent with 120 cards reports total_cards 120.
    for (auto& d : body["decks"])
      decks[std::to_string(d["id"].get<int64_t>())] = {{"total_cards", 0}};
    for (auto& [k, q] : body["updated_study_queues"].items()) {
      // Each queue's card_content_etag is stored under the queue's key and sent back as
      // client_card_etags.
      tags[k] = q["card_content_etag"];
      for (auto& c : q["cards"]) {
        auto& n = decks[std::to_string(c["deck_id"].get<int64_t>())]["total_cards"];
        n = n.get<int64_t>() + 1;
      }
    }
    // A set per chapter counts each question once: attempts on chapter 9 for questions 4, 8 and 4
    // report 2 for chapter 9.
    std::map<int64_t, std::set<int64_t>> seen;
    int64_t last_attempt = 0, last_log = 0;
    for (auto& e : body["qbank_attempts"]) {
      seen[e["chapter_id"].get<int64_t>()].insert(e["question_id"].get<int64_t>());
      // The highest attempt id and review-log id become last_attempt_id and last_revlog_id in the
      // next request.
      last_attempt = std::max(last_attempt, e["id"].get<int64_t>());
    }
    for (auto& [ch, qs] : seen) chapters[std::to_string(ch)] = qs.size();
    for (auto& e : body["revlog_delta"]) last_log = std::max(last_log, e["id"].get<int64_t>());
    b_state = {{"client_decks", decks},
               {"client_chapters", chapters},
               {"is_bootstrap", false},
               {"last_revlog_id", last_log},
               {"last_attempt_id", last_attempt},
               {"client_card_etags", tags},
               {"last_progress_sync_time", body["server_sync_time"]}};
  }
  {
    auto t = Clock::now();
    // Repeats the bootstrap from b with the tag from b's own answer, and prints whatever status
    // comes back, or 0 when there is no response.
    auto r = b.post("/api/mobile/sync/delta/", boot, etag);
    std::printf("same request with If-None-Match: status %d in %.0f ms\n", r ? r->status : 0,
                ms_since(t));
  }

  // 500 grades of distinct cards, as one push batch.
  json logs = json::array();
  {
    auto db = service->app().db();
    // The first 500 cards by id, each graded once, give 500 distinct cards.
    auto st = db->prepare("SELECT id, deck_id FROM cards ORDER BY id LIMIT 500");
    int i = 0;
    while (st.step())
      logs.push_back({{"card_id", st.i64(0)},
                      {"deck_id", st.i64(1)},
                      {"original_state", 0},
                      {"rating", 3},
                      {"state", 1},
                      {"difficulty", 5.0},
                      {"stability", 2.4},
                      {"due", dz::iso8601(dz::now_ms() + 600000 + i++)},
                      {"elapsed_days", 0},
                      {"step", 1},
                      {"front_time", 4},
                      {"total_time", 9},
                      {"reps_before", 0},
                      {"lapses_before", 0},
                      {"reps_after", 1},
                      {"lapses_after", 0},
                      {"client_interval", "10m"},
                      {"app_version", "18.22.242"},
                      {"platform", "desktop"},
                      {"is_offline", false}});
  }
  // Device a sends the same batch twice, timing each send and printing how many review-log ids
  // each answer lists.
  for (const char* label : {"push of 500 grades", "same batch re-sent"}) {
    auto t = Clock::now();
    auto r = a.post("/api/mobile/study/sync/", {{"logs", logs}});
    double took = ms_since(t);
    if (!r || r->status != 200) throw std::runtime_error("push failed");
    std::printf("%s: %.0f ms, %zu review-log ids\n", label, took,
                json::parse(r->body)["review_log_ids"].size());
  }
  {
    auto t = Clock::now();
    // Device b sends the state derived from its bootstrap answer, with that answer's
    // server_sync_time as its last progress sync.
    auto r = b.post("/api/mobile/sync/delta/", b_state);
    double took = ms_since(t);
    if (!r || r->status != 200) throw std::runtime_error("follow-up delta failed");
    auto body = json::parse(r->body);
    std::printf(
        "second device's next delta: %.0f ms, %.2f MB, %zu progress, %zu review-log, "
        "%zu card lists\n",
        took, r->body.size() / 1e6, body["progress_delta"].size(), body["revlog_delta"].size(),
        body["updated_study_queues"].size());
    // Unchanged device, unchanged data: the answer it would get is the one it holds.
    auto t2 = Clock::now();
    // Resends the identical request with the tag of the answer just received; the printed status
    // shows how the server answered a device holding that tag.
    auto again = b.post("/api/mobile/sync/delta/", b_state, r->get_header_value("ETag"));
    std::printf("up-to-date device: status %d in %.0f ms\n", again ? again->status : 0,
                ms_since(t2));
  }
  // The service is stopped before its directory is deleted, and removal errors are collected in ec
  // rather than thrown.
  service->stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
