/*
 * Takes batches a device pushes (grades, question-bank answers, chapter restarts, card actions and
 * deck limits) and writes each batch inside one database transaction. A malformed request throws
 * ApiError(400) before anything is written. A bad single entry throws BadItem, which is caught for
 * that entry alone and reported under "failed" with its position in the list. Re-sent data is
 * recognised in two ways: grades by a hashed key kept in review_log.client_key, and answer batches
 * by a per-token, per-chapter list of entry fingerprints in push_receipts. Handlers that touch
 * card_progress read current_sequence first and finish with claim_changed_rows.
 */
#include "sync/push.hpp"

#include <cmath>
#include <cstdio>

#include "content_store.hpp"
#include "crypto.hpp"
#include "http.hpp"
#include "sync/sync_util.hpp"

namespace dz::sync {

namespace {

// Exceeding this fails the whole request with 400; the list is never cut down to the limit.
constexpr size_t kMaxEntries = 1000;  // the app sends at most 500

// Returns the named array, or throws ApiError(400) when it is missing, is not an array, or holds
// more than kMaxEntries items; for example, 1001 grade entries give "At most 1000 grade entries
// per request.".
const json& list_member(const json& body, const char* key, const char* what) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_array())
    throw ApiError(400, std::string("Field '") + key + "' must be a list of " + what + ".");
  if (it->size() > kMaxEntries)
    throw ApiError(
        400, std::string("At most ") + std::to_string(kMaxEntries) + " " + what + " per request.");
  return *it;
}

// Builds one "failed" item with the entry's index and the message, and echoes the entry's id field
// when the entry is an object that has it, so the device can match the failure; a non-object entry
// gets only index and message.
json failure(size_t index, const json& entry, const char* id_key, const std::string& message) {
  json f = {{"index", index}, {"message", message}};
  if (entry.is_object() && entry.contains(id_key)) f[id_key] = entry[id_key];
  return f;
}

// Marks the rows this request changed as the pushing device's own, so its next delta does
// not send them back.
void claim_changed_rows(Db& db, int64_t user_id, int64_t token_id, int64_t seq_before) {
  // Claims every card_progress row of this user whose change_seq is above seq_before, so callers
  // must read seq_before inside the same transaction and before their own writes.
  db.run("UPDATE card_progress SET origin_token_id = ? WHERE user_id = ? AND change_seq > ?",
         token_id, user_id, seq_before);
}

// One grade entry as read from the request; the optional counters and review time stay empty when
// absent or null, and grades() fills them from stored progress or the current time.
struct Grade {
  int64_t card_id;
  int rating, state, original_state;
  double stability, difficulty;
  int64_t due, step, front, total;
  std::optional<int64_t> reps_before, reps_after, lapses_before, lapses_after, reviewed_at;
  std::string interval_label, app_version, platform;
  bool offline;
};

// Any failed check throws BadItem, which fails only this entry; nothing is written for an entry
// that fails here.
Grade read_grade(const json& e) {
  if (!e.is_object()) throw BadItem("Entry must be an object.");
  Grade g;
  g.card_id = req_id(e, "card_id");
  g.rating = static_cast<int>(int_in(e, "rating", 1, 4));
  g.state = static_cast<int>(int_in(e, "state", 0, 3));
  g.original_state = static_cast<int>(int_in(e, "original_state", 0, 3, 0));
  g.stability = real_in(e, "stability", 0, 1e9);
  g.difficulty = real_in(e, "difficulty", 0, 1e3);
  // 'due' is required; an unparseable value leaves the optional empty and the entry is refused.
  auto due = parse_time(e.value("due", json()));
  if (!due) throw BadItem("'due' must be a date and time.");
  g.due = *due;
  g.step = int_in(e, "step", 0, 1000, 0);
  // Both times are in seconds and capped at one week (86400 * 7 = 604800).
  g.front = int_in(e, "front_time", 0, 86400 * 7, 0);
  g.total = int_in(e, "total_time", 0, 86400 * 7, 0);
  // Absent or null gives nullopt; any other value must be an integer from 0 to 1000000.
  auto opt = [&](const char* k) -> std::optional<int64_t> {
    if (!e.contains(k) || e[k].is_null()) return std::nullopt;
    return int_in(e, k, 0, 1000000);
  };
  g.reps_before = opt("reps_before");
  g.reps_after = opt("reps_after");
  g.lapses_before = opt("lapses_before");
  g.lapses_after = opt("lapses_after");
  // A null review time counts as absent, and grades() then records the server's current time.
  if (e.contains("reviewed_at") && !e["reviewed_at"].is_null()) {
    g.reviewed_at = parse_time(e["reviewed_at"]);
    if (!g.reviewed_at) throw BadItem("'reviewed_at' must be a date and time.");
  }
  g.interval_label = text(e, "client_interval", 32, "");
  g.app_version = text(e, "app_version", 64, "");
  g.platform = text(e, "platform", 32, "");
  g.offline = flag(e, "is_offline", false);
  return g;
}

// Whole days of the new interval: from the label the app showed ("3d", "1.5mo", "2y"), which
// stays right when the grade is pushed late; otherwise from the due time.
int64_t interval_days(const Grade& g, int64_t reviewed_at) {
  // Example: "1.5mo" is read as 1.5 with used = 3, the unit is "mo", and the result is
  // llround(45.66) = 46. Labels with unit "m" or "h" give 0. An unknown unit or an unreadable
  // label falls through to the due time.
  const auto& l = g.interval_label;
  double x = 0;
  int used = 0;
  // %n stores how many characters the number used, so the rest of the label is the unit; a
  // negative number skips the label entirely.
  if (!l.empty() && std::sscanf(l.c_str(), "%lf%n", &x, &used) == 1 && x >= 0) {
    auto unit = l.substr(static_cast<size_t>(used));
    if (unit == "m" || unit == "h") return 0;
    if (unit == "d") return std::llround(x);
    if (unit == "mo") return std::llround(x * 30.44);
    if (unit == "y") return std::llround(x * 365.25);
  }
  // The due-time fallback applies only to state 2; otherwise it rounds the gap to days and clamps
  // past-due times to 0, so a due time 3.4 days after the review gives 3.
  if (g.state != 2) return 0;
  return std::max<int64_t>(0, std::llround(static_cast<double>(g.due - reviewed_at) / kDayMs));
}

// A re-sent grade has the same card, due time, counters and (when sent) review time.
std::string grade_key(const Grade& g) {
  // Missing optionals enter the key as -1. lapses_before is not part of the key. The SHA-256 hex
  // is cut to 40 characters, and 256 bytes easily holds the eight numbers.
  char buf[256];
  std::snprintf(buf, sizeof buf, "g1|%lld|%d|%d|%lld|%lld|%lld|%lld|%lld",
                static_cast<long long>(g.card_id), g.rating, g.state, static_cast<long long>(g.due),
                static_cast<long long>(g.reps_before.value_or(-1)),
                static_cast<long long>(g.reps_after.value_or(-1)),
                static_cast<long long>(g.lapses_after.value_or(-1)),
                static_cast<long long>(g.reviewed_at.value_or(-1)));
  return crypto::sha256_hex(buf).substr(0, 40);
}

}  // namespace

// Handles each entry in this order: validate, look for an earlier copy by key, find the card, read
// the stored progress for the "before" values, insert the log row, copy the device's state into
// card_progress, then bury the note's other cards. Every BadItem is thrown before that entry
// writes anything.
json Pusher::grades(const json& body) {
  const json& logs = list_member(body, "logs", "grade entries");
  json ids = json::array(), failed = json::array();
  db.transaction([&] {
    const int64_t seq_before = current_sequence(db);
    for (size_t i = 0; i < logs.size(); i++) {
      const json& e = logs[i];
      try {
        Grade g = read_grade(e);
        const auto key = grade_key(g);
        // A grade that was already stored is answered with its existing log id, writes nothing,
        // and counts as a success.
        if (auto id = db.scalar("SELECT id FROM review_log WHERE user_id = ? AND client_key = ?",
                                user_id, key)) {
          ids.push_back({{"server_id", *id}, {"card_id", g.card_id}});
          continue;
        }
        auto card = db.prepare("SELECT deck_id, parent_card_id FROM cards WHERE id = ?");
        card.bind_all(g.card_id);
        if (!card.step()) throw BadItem("Unknown card " + std::to_string(g.card_id) + ".");
        const int64_t deck_id = card.i64(0);
        const auto parent = card.opt_i64(1);

        // With no stored progress row, every "before" value in the log is zero.
        double stab_before = 0, diff_before = 0;
        int64_t ivl_before = 0, reps_stored = 0, lapses_stored = 0;
        auto prev = db.prepare(
            "SELECT stability, difficulty, interval_days, reps, lapses FROM card_progress "
            "WHERE user_id = ? AND card_id = ?");
        prev.bind_all(user_id, g.card_id);
        if (prev.step()) {
          stab_before = prev.f64(0);
          diff_before = prev.f64(1);
          ivl_before = prev.i64(2);
          reps_stored = prev.i64(3);
          lapses_stored = prev.i64(4);
        }
        // Missing counters are derived. With stored reps 4 and no counters sent, the log records
        // reps 4 -> 5, and lapses stay at the stored value.
        const int64_t reviewed = g.reviewed_at.value_or(now);
        const int64_t reps_before = g.reps_before.value_or(reps_stored);
        const int64_t reps_after = g.reps_after.value_or(reps_before + 1);
        const int64_t lapses_before = g.lapses_before.value_or(lapses_stored);
        const int64_t lapses_after = g.lapses_after.value_or(lapses_before);
        const int64_t ivl = interval_days(g, reviewed);

        // back_seconds is total minus front, clamped at 0; a total of 30 and a front of 12 give
        // 18.
        db.run(
            "INSERT INTO review_log (user_id, card_id, deck_id, grade, state_before, state_after, "
            "stability_before, stability_after, difficulty_before, difficulty_after, "
            "interval_before, interval_after, reps_before, reps_after, lapses_before, "
            "lapses_after, front_seconds, back_seconds, was_offline, platform, app_version, "
            "due_after, reviewed_at, origin_token_id, client_key) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            user_id, g.card_id, deck_id, g.rating, g.original_state, g.state, stab_before,
            g.stability, diff_before, g.difficulty, ivl_before, ivl, reps_before, reps_after,
            lapses_before, lapses_after, g.front, std::max<int64_t>(0, g.total - g.front),
            g.offline, g.platform, g.app_version, g.due, reviewed, token_id, key);
        const int64_t log_id = db.last_insert_id();

        // The device computed the new state; it is taken as sent.
        db.run(
            "INSERT INTO card_progress (user_id, card_id, deck_id, state, stability, difficulty, "
            "interval_days, step, reps, lapses, due, last_reviewed, first_studied_at, updated_at) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
            "ON CONFLICT (user_id, card_id) DO UPDATE SET deck_id = excluded.deck_id, "
            "state = excluded.state, stability = excluded.stability, "
            "difficulty = excluded.difficulty, interval_days = excluded.interval_days, "
            "step = excluded.step, reps = excluded.reps, lapses = excluded.lapses, "
            "due = excluded.due, last_reviewed = excluded.last_reviewed, "
            "first_studied_at = COALESCE(card_progress.first_studied_at, "
            "excluded.first_studied_at), updated_at = excluded.updated_at",
            user_id, g.card_id, deck_id, g.state, g.stability, g.difficulty, ivl,
            g.state == 0 ? 0 : g.step, reps_after, lapses_after, g.due, reviewed, reviewed, now);

        // The app buries the other cards of a note until the next UTC midnight; do the same
        // here, or the next full card list would bring them back.
        const int64_t tomorrow = utc_day_start(reviewed) + kDayMs;
        // A grade reviewed at 15:00 UTC buries its siblings until the next midnight; if it is
        // pushed after that midnight, tomorrow <= now and nothing is buried. The conflict clause
        // only lengthens an existing bury, never shortens it.
        if (parent && *parent != 0 && tomorrow > now) {
          db.run(
              "INSERT INTO card_progress (user_id, card_id, deck_id, buried_until, updated_at) "
              "SELECT ?, id, deck_id, ?, ? FROM cards WHERE parent_card_id = ? AND id != ? "
              "ON CONFLICT (user_id, card_id) DO UPDATE SET buried_until = excluded.buried_until, "
              "updated_at = excluded.updated_at WHERE card_progress.buried_until IS NULL OR "
              "card_progress.buried_until < excluded.buried_until",
              user_id, tomorrow, now, *parent, g.card_id);
        }
        ids.push_back({{"server_id", log_id}, {"card_id", g.card_id}});
      } catch (const BadItem& b) {
        failed.push_back(failure(i, e, "card_id", b.what()));
      }
    }
    // Runs after the loop, so progress rows from every entry in the batch, including sibling
    // buries, are claimed together.
    claim_changed_rows(db, user_id, token_id, seq_before);
  });
  json out = {{"status", "success"}, {"review_log_ids", ids}, {"failed", failed}};
  // The status stays "success" even when every entry failed; the message appears only when at
  // least one did.
  if (!failed.empty())
    out["message"] = std::to_string(failed.size()) + " of " + std::to_string(logs.size()) +
                     " grade entries were not stored.";
  return out;
}

namespace {

struct Answer {
  int64_t question_id;
  std::optional<std::string> selected;  // upper-case letter; none = skipped
  int64_t time_spent;
  bool flagged, guess;
  std::string mode;
};

// A missing, null or empty 'selected' means the question was skipped. A single letter A to E is
// accepted in either case and stored upper-case.
Answer read_answer(const json& e) {
  if (!e.is_object()) throw BadItem("Entry must be an object.");
  Answer a;
  a.question_id = req_id(e, "question_id");
  auto it = e.find("selected");
  if (it != e.end() && !it->is_null()) {
    if (!it->is_string()) throw BadItem("'selected' must be an option letter, \"\" or null.");
    auto s = it->get<std::string>();
    if (!s.empty()) {
      if (s.size() != 1 || std::toupper(static_cast<unsigned char>(s[0])) < 'A' ||
          std::toupper(static_cast<unsigned char>(s[0])) > 'E')
        throw BadItem("'selected' must be one of A to E.");
      a.selected =
          std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
    }
  }
  // Clients may send fractions of a second; whole seconds are kept.
  a.time_spent = std::llround(real_in(e, "time_spent", 0, 86400, 0.0));
  a.flagged = flag(e, "is_flagged", false);
  a.guess = flag(e, "was_guess", false);
  a.mode = text(e, "session_mode", 32, "grind");
  // An explicitly empty session_mode also becomes "grind".
  if (a.mode.empty()) a.mode = "grind";
  return a;
}

}  // namespace

// An unknown chapter fails the whole request; each attempt is still stored under its question's
// own chapter from the questions table.
json Pusher::answers(const json& body) {
  const int64_t chapter_id = json_id(body, "chapter_id");
  const json& list = list_member(body, "answers", "answers");
  json_bool(body, "is_final", false);  // accepted; a batch needs no closing step here
  {
    if (!db.scalar("SELECT 1 FROM chapters WHERE id = ?", chapter_id))
      throw ApiError(400, "Unknown chapter " + std::to_string(chapter_id) + ".");
  }
  json failed = json::array();
  int64_t stored = 0;
  size_t skip = 0;
  db.transaction([&] {
    // Receipts are kept per token and per chapter, so batches for different chapters never count
    // as re-sends of one another.
    const std::string scope = "qbank:" + std::to_string(chapter_id);
    json fingerprints = json::array();
    // Each fingerprint is the first 24 hex characters of the SHA-256 of the entry's serialized
    // JSON; any change to an entry gives it a new fingerprint.
    for (const auto& e : list) fingerprints.push_back(crypto::sha256_hex(e.dump()).substr(0, 24));
    // A batch that starts with every entry of this device's previous batch for the chapter is
    // that batch re-sent (its answer was lost): those entries are already stored.
    auto prev =
        db.prepare("SELECT fingerprints FROM push_receipts WHERE token_id = ? AND scope = ?");
    prev.bind_all(token_id, scope);
    // Example: the stored receipt has 3 fingerprints and the new batch has 5, starting with those
    // 3, so skip = 3 and only entries 3 and 4 are processed; failure indices still refer to
    // positions in the full list. Stored text that does not parse is not an array, so nothing is
    // skipped.
    if (prev.step()) {
      json last = json::parse(prev.text(0), nullptr, false);
      if (last.is_array() && !last.empty() && last.size() <= fingerprints.size() &&
          std::equal(last.begin(), last.end(), fingerprints.begin()))
        skip = last.size();
    }
    for (size_t i = skip; i < list.size(); i++) {
      const json& e = list[i];
      try {
        Answer a = read_answer(e);
        auto q = db.prepare(
            "SELECT chapter_id, correct_option, opt_e IS NOT NULL FROM questions "
            "WHERE id = ?");
        q.bind_all(a.question_id);
        if (!q.step()) throw BadItem("Unknown question " + std::to_string(a.question_id) + ".");
        const int64_t q_chapter = q.i64(0);
        const std::string correct = q.text(1);
        // Option E is accepted only when the question's opt_e column is not null.
        if (a.selected == "E" && q.i64(2) == 0) throw BadItem("The question has no option E.");
        const bool answered = a.selected.has_value();
        // A skipped question is never correct; otherwise the letter is compared with the stored
        // correct_option text.
        const bool is_correct = answered && *a.selected == correct;

        db.run(
            "INSERT INTO qbank_attempts (user_id, question_id, chapter_id, selected_option, "
            "is_correct, was_guess, is_flagged, time_spent_seconds, session_mode, created_at, "
            "origin_token_id) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            user_id, a.question_id, q_chapter, a.selected, is_correct, a.guess, a.flagged,
            a.time_spent, a.mode, now, token_id);
        if (answered) {
          static const char* const kCount[] = {
              "UPDATE questions SET global_total = global_total + 1, global_correct = "
              "global_correct + ?, count_a = count_a + 1 WHERE id = ?",
              "UPDATE questions SET global_total = global_total + 1, global_correct = "
              "global_correct + ?, count_b = count_b + 1 WHERE id = ?",
              "UPDATE questions SET global_total = global_total + 1, global_correct = "
              "global_correct + ?, count_c = count_c + 1 WHERE id = ?",
              "UPDATE questions SET global_total = global_total + 1, global_correct = "
              "global_correct + ?, count_d = count_d + 1 WHERE id = ?",
              "UPDATE questions SET global_total = global_total + 1, global_correct = "
              "global_correct + ?, count_e = count_e + 1 WHERE id = ?"};
          // The letter picks the statement, so 'C' - 'A' = 2 updates count_c; read_answer
          // guarantees the letter is A to E.
          db.run(kCount[(*a.selected)[0] - 'A'], is_correct ? 1 : 0, a.question_id);
        }
        // A saved flag is kept; clearing it is a separate, explicit update of the delta.
        if (a.flagged)
          db.run(
              "INSERT INTO flagged_questions (user_id, question_id, is_flagged, updated_at) "
              "VALUES (?,?,1,?) ON CONFLICT (user_id, question_id) DO UPDATE SET is_flagged = 1, "
              "updated_at = excluded.updated_at WHERE flagged_questions.is_flagged = 0",
              user_id, a.question_id, now);
        // Only the first wrong answer to a question creates a mistake record; later wrong answers
        // change nothing, and correct answers do not remove it.
        if (answered && !is_correct)
          db.run(
              "INSERT INTO mistake_records (user_id, question_id, chapter_id, chosen_option, "
              "created_at, updated_at) VALUES (?,?,?,?,?,?) "
              "ON CONFLICT (user_id, question_id) DO NOTHING",
              user_id, a.question_id, q_chapter, a.selected, now, now);
        stored++;
      } catch (const BadItem& b) {
        failed.push_back(failure(i, e, "question_id", b.what()));
      }
    }
    // The receipt is replaced with the fingerprints of the whole batch, covering skipped and
    // failed entries too.
    db.run(
        "INSERT INTO push_receipts (token_id, scope, fingerprints, created_at) VALUES (?,?,?,?) "
        "ON CONFLICT (token_id, scope) DO UPDATE SET fingerprints = excluded.fingerprints, "
        "created_at = excluded.created_at",
        token_id, scope, fingerprints.dump(), now);
  });
  // "duplicates" is the number of leading entries skipped as already stored.
  json out = {{"status", "success"},
              {"stored", stored},
              {"duplicates", static_cast<int64_t>(skip)},
              {"failed", failed}};
  if (!failed.empty())
    out["message"] = std::to_string(failed.size()) + " of " + std::to_string(list.size()) +
                     " answers were not stored.";
  return out;
}

// Deletes this user's attempts for the chapter from every device, and leaves mistake records and
// question counters unchanged.
json Pusher::restart_chapter(int64_t chapter_id) {
  if (!db.scalar("SELECT 1 FROM chapters WHERE id = ?", chapter_id))
    throw ApiError(400, "Unknown chapter " + std::to_string(chapter_id) + ".");
  int cleared = 0;
  db.transaction([&] {
    cleared = db.run("DELETE FROM qbank_attempts WHERE user_id = ? AND chapter_id = ?", user_id,
                     chapter_id);
    // Other devices learn of it through their next delta.
    db.run(
        "INSERT INTO chapter_resets (user_id, chapter_id, origin_token_id, reset_at) "
        "VALUES (?,?,?,?)",
        user_id, chapter_id, token_id, now);
    // With the receipt gone, an identical batch sent after the restart is stored again instead of
    // being taken as a re-send.
    db.run("DELETE FROM push_receipts WHERE token_id = ? AND scope = ?", token_id,
           "qbank:" + std::to_string(chapter_id));
  });
  // cleared_attempts is the number of rows the DELETE removed.
  return {{"status", "success"}, {"cleared_attempts", cleared}};
}

// The action must be one of the listed names; an unknown name is quoted in the error, cut to 40
// characters.
json Pusher::card_action(const json& body) {
  const auto action = body.contains("action") && body["action"].is_string()
                          ? body["action"].get<std::string>()
                          : std::string();
  static const char* const kActions[] = {"mark",   "unmark",    "bury",       "suspend",
                                         "unbury", "unsuspend", "unbury_all", "unsuspend_all"};
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
    throw ApiError(400, action.empty() ? "Field 'action' is required."
                                       : "Unknown card action '" + action.substr(0, 40) + "'.");
  const int64_t card_id = json_id(body, "card_id");
  // A deck_id that is present is checked here even for single-card actions, which then ignore it.
  if (body.contains("deck_id") && !body["deck_id"].is_null()) json_id(body, "deck_id");

  if (action == "unbury_all" || action == "unsuspend_all") {
    // With no deck_id, the card_id field is read as the deck id for the two whole-deck actions.
    const int64_t deck_id =
        body.contains("deck_id") && !body["deck_id"].is_null() ? json_id(body, "deck_id") : card_id;
    if (!db.scalar("SELECT 1 FROM decks WHERE id = ?", deck_id))
      throw ApiError(400, "Unknown deck " + std::to_string(deck_id) + ".");
    int changed = 0;
    db.transaction([&] {
      const int64_t seq_before = current_sequence(db);
      const auto decks = id_list(deck_subtree(db, deck_id));
      // Deck ids come from the database, never from the request text.
      if (action == "unbury_all")
        changed = db.run(
            "UPDATE card_progress SET buried_until = NULL, updated_at = ? "
            "WHERE user_id = ? AND buried_until > ? AND deck_id IN (" +
                decks + ")",
            now, user_id, now);
      else
        changed = db.run(
            "UPDATE card_progress SET is_suspended = 0, buried_until = NULL, "
            "updated_at = ? WHERE user_id = ? AND is_suspended = 1 AND deck_id IN (" +
                decks + ")",
            now, user_id);
      claim_changed_rows(db, user_id, token_id, seq_before);
    });
    return {{"status", "success"}, {"changed", changed}};
  }

  // Single-card actions need an existing card, whose deck becomes the deck of a newly created
  // progress row.
  auto deck = db.scalar("SELECT deck_id FROM cards WHERE id = ?", card_id);
  if (!deck) throw ApiError(400, "Unknown card " + std::to_string(card_id) + ".");
  // Same changes the app makes to its own row (unbury and unsuspend both clear both marks).
  const char* set = action == "mark"      ? "is_marked = 1"
                    : action == "unmark"  ? "is_marked = 0"
                    : action == "bury"    ? "buried_until = ?3"
                    : action == "suspend" ? "is_suspended = 1"
                                          : "is_suspended = 0, buried_until = NULL";
  db.transaction([&] {
    const int64_t seq_before = current_sequence(db);
    // Ensures a progress row exists for the UPDATE to change; an existing row is left as it is
    // here.
    db.run(
        "INSERT INTO card_progress (user_id, card_id, deck_id, updated_at) VALUES (?,?,?,?) "
        "ON CONFLICT (user_id, card_id) DO NOTHING",
        user_id, card_id, *deck, now);
    db.run(std::string("UPDATE card_progress SET ") + set +
               ", updated_at = ?4 WHERE user_id = ?1 AND card_id = ?2",
           user_id, card_id, utc_day_start(now) + kDayMs, now);
    claim_changed_rows(db, user_id, token_id, seq_before);
  });
  return {{"status", "success"}};
}

json Pusher::deck_options(int64_t deck_id, const json& body) {
  // Range errors from reading the limits become a 400 for the whole request, and nothing is
  // written. Both limits must be from 0 to 100000.
  if (!db.scalar("SELECT 1 FROM decks WHERE id = ?", deck_id))
    throw ApiError(400, "Unknown deck " + std::to_string(deck_id) + ".");
  int64_t new_per_day, max_reviews;
  try {
    new_per_day = int_in(body, "new_cards_per_day", 0, 100000);
    max_reviews = int_in(body, "max_reviews_per_day", 0, 100000, 9999);
  } catch (const BadItem& b) {
    throw ApiError(400, b.what());
  }
  db.run(
      "INSERT INTO deck_settings (user_id, deck_id, new_cards_per_day, max_reviews_per_day, "
      "updated_at) VALUES (?,?,?,?,?) ON CONFLICT (user_id, deck_id) DO UPDATE SET "
      "new_cards_per_day = excluded.new_cards_per_day, "
      "max_reviews_per_day = excluded.max_reviews_per_day, updated_at = excluded.updated_at",
      user_id, deck_id, new_per_day, max_reviews, now);
  // The answer echoes the values that were stored. deck_settings is not card_progress, so no rows
  // are claimed.
  return {{"status", "success"},
          {"deck_id", deck_id},
          {"new_cards_per_day", new_per_day},
          {"max_reviews_per_day", max_reviews}};
}

}  // namespace dz::sync
