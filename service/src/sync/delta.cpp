/*
 * Handles one sync exchange. `parse_delta_request` checks the client's body and turns it into a
 * `DeltaRequest`. `apply_updates` writes the client's mistake records and saved-question flags in
 * one transaction and collects the entries it rejected. `build_delta` then reads current state and
 * returns what the device lacks: per-tree card lists selected by content tags, progress and
 * mistake records after the client's sequence mark, review log and attempts after id cursors,
 * chapter restarts after a per-device cursor, and question sets. `remember_delivery` moves that
 * reset cursor forward, and `etag_matches` compares a request's tag header with the answer's tag.
 */
#include "sync/delta.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "content_store.hpp"
#include "crypto.hpp"
#include "http.hpp"
#include "stats.hpp"
#include "sync/content_views.hpp"
#include "sync/sync_util.hpp"

namespace dz::sync {

namespace {

// Upper bounds per answer for the two id-cursor lists; the rest follows on the next call.
constexpr int64_t kMaxListEntries = 20000;

// Accepts only a whole positive decimal number with nothing around it. `"12"` gives 12, while
// `"0"`, `"-3"`, `"+5"`, `" 7"` and `"7x"` give nullopt.
std::optional<int64_t> key_id(const std::string& s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

// A missing or null field reads as absent (nullptr). A present field of any other JSON type is
// refused with a 400.
const json* member(const json& body, const char* key, json::value_t type, const char* what) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return nullptr;
  if (it->type() != type)
    throw ApiError(400, std::string("Field '") + key + "' must be " + what + ".");
  return &*it;
}

// Turns an item-level `BadItem` from `int_in` into a 400 error prefixed with where it occurred,
// such as `client_decks[12]: ...`.
int64_t count_of(const json& o, const char* key, const std::string& where) {
  try {
    return int_in(o, key, 0, INT32_MAX, 0);
  } catch (const BadItem& b) {
    throw ApiError(400, where + ": " + b.what());
  }
}

// Same rule as for stored times elsewhere: absent or non-positive values become null.
json iso_ms(const std::optional<int64_t>& v) { return v && *v > 0 ? iso_or_null(v) : json(); }

// The empty string is a member, so an update without an `error_type` is accepted.
const char* const kErrorTypes[] = {"",        "calculation_error", "formula_memory",
                                   "misread", "fell_for_trap",     "concept_gap"};

}  // namespace

// Every optional field may be missing or null. A present field of the wrong shape fails the whole
// request with a 400 rather than being skipped.
DeltaRequest parse_delta_request(const json& body) {
  DeltaRequest r;
  if (auto d = member(body, "client_decks", json::value_t::object, "an object")) {
    for (auto& [k, v] : d->items()) {
      auto id = key_id(k);
      if (!id || !v.is_object())
        throw ApiError(400, "Field 'client_decks' must map deck ids to count objects.");
      // The key goes into error messages cut to 20 characters.
      std::string where = "client_decks[" + k.substr(0, 20) + "]";
      r.client_decks[*id] = {count_of(v, "total_cards", where), count_of(v, "new", where),
                             count_of(v, "learn", where), count_of(v, "review", where)};
    }
  }
  if (auto c = member(body, "client_chapters", json::value_t::object, "an object")) {
    for (auto& [k, v] : c->items()) {
      auto id = key_id(k);
      // Chapter counts must be non-negative integers. Fractional or string values are refused.
      if (!id || !v.is_number_integer() || v.get<int64_t>() < 0)
        throw ApiError(400, "Field 'client_chapters' must map chapter ids to counts.");
      r.client_chapters[*id] = v.get<int64_t>();
    }
  }
  r.is_bootstrap = json_bool(body, "is_bootstrap", false);
  if (auto p = member(body, "propolis_updates", json::value_t::array, "a list"))
    r.propolis_updates = *p;
  if (auto f = member(body, "flagged_updates", json::value_t::array, "a list"))
    r.flagged_updates = *f;
  // Both id cursors keep their `DeltaRequest` defaults when missing or null. Negative or
  // non-integer values are refused.
  for (auto [key, out] : {std::pair{"last_revlog_id", &r.last_revlog_id},
                          std::pair{"last_attempt_id", &r.last_attempt_id}}) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_number_integer() || it->get<int64_t>() < 0)
      throw ApiError(400, std::string("Field '") + key + "' must be a whole number of 0 or more.");
    *out = it->get<int64_t>();
  }
  if (auto e = member(body, "client_card_etags", json::value_t::object, "an object")) {
    for (auto& [k, v] : e->items()) {
      auto id = key_id(k);
      if (!id || !v.is_string())
        throw ApiError(400, "Field 'client_card_etags' must map deck ids to texts.");
      r.client_card_etags[*id] = v.get<std::string>();
    }
  }
  // The value is in minutes and is converted to milliseconds by `utc_offset_ms`.
  if (auto o = body.find("utc_offset"); o != body.end() && !o->is_null()) {
    if (!o->is_number_integer())
      throw ApiError(400, "Field 'utc_offset' must be a whole number of minutes.");
    r.utc_offset_ms = utc_offset_ms(o->get<int64_t>());
  }
  // An opaque value of ours ("s<sequence>"); anything else asks for a full reconciliation.
  auto t = body.find("last_progress_sync_time");
  if (t != body.end() && t->is_string()) {
    const auto s = t->get<std::string>();
    int64_t v = 0;
    // `"s42"` sets `since` to 42. A bare `"s"`, `"s-1"`, `"s4x"` or a non-string leaves `since`
    // empty, and later reads fall back to -1, so every row is sent.
    if (s.size() > 1 && s[0] == 's') {
      auto res = std::from_chars(s.data() + 1, s.data() + s.size(), v);
      if (res.ec == std::errc() && res.ptr == s.data() + s.size() && v >= 0) r.since = v;
    }
  }
  return r;
}

// Entries are checked and written one at a time inside a single transaction. An entry that throws
// `BadItem` is skipped and reported while the rest still apply. The returned array lists those
// rejections and is empty when all were accepted.
json apply_updates(const DeltaContext& c, const DeltaRequest& r) {
  json rejected = json::array();
  // With nothing to apply, no transaction is opened.
  if (r.propolis_updates.empty() && r.flagged_updates.empty()) return rejected;
  c.db.transaction([&] {
    for (size_t i = 0; i < r.propolis_updates.size(); i++) {
      const json& u = r.propolis_updates[i];
      try {
        if (!u.is_object()) throw BadItem("Entry must be an object.");
        const int64_t qid = req_id(u, "question_id");
        // The chapter is taken from the stored question, not from the client, and an unknown
        // question id rejects the entry.
        auto chapter = c.db.scalar("SELECT chapter_id FROM questions WHERE id = ?", qid);
        if (!chapter) throw BadItem("Unknown question " + std::to_string(qid) + ".");
        const auto error_type = text(u, "error_type", 64, "");
        if (std::find(std::begin(kErrorTypes), std::end(kErrorTypes), error_type) ==
            std::end(kErrorTypes))
          throw BadItem("Unknown 'error_type'.");
        const auto trap = text(u, "trap_analysis", 20000, "");
        const auto strategy = text(u, "correction_strategy", 20000, "");
        std::optional<std::string> chosen;
        // Only the first letter counts, and it is upper-cased, so "b" is stored as "B". Empty
        // leaves `chosen` unset and binds NULL.
        auto ch = text(u, "chosen_option", 1, "");
        if (!ch.empty()) {
          char l = static_cast<char>(std::toupper(static_cast<unsigned char>(ch[0])));
          if (l < 'A' || l > 'E') throw BadItem("'chosen_option' must be one of A to E.");
          chosen = std::string(1, l);
        }
        // A new record gets `resolved_at` = now only when resolved. On conflict, `created_at` is
        // kept, a NULL `chosen_option` keeps the stored one, `is_resolved` takes the larger of the
        // two values, and an existing `resolved_at` stays once set.
        const bool resolved = flag(u, "is_resolved", false);
        // Sterilizing cannot be undone, so a device that has not yet heard of it cannot
        // reopen the record.
        c.db.run(
            "INSERT INTO mistake_records (user_id, question_id, chapter_id, chosen_option, "
            "error_type, trap_analysis, correction_strategy, is_resolved, created_at, "
            "resolved_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,"
            "CASE WHEN ?8 THEN ?9 END,?9) "
            "ON CONFLICT (user_id, question_id) DO UPDATE SET "
            "chosen_option = COALESCE(excluded.chosen_option, mistake_records.chosen_option), "
            "error_type = excluded.error_type, trap_analysis = excluded.trap_analysis, "
            "correction_strategy = excluded.correction_strategy, "
            "resolved_at = CASE WHEN mistake_records.is_resolved = 1 THEN "
            "mistake_records.resolved_at WHEN excluded.is_resolved = 1 THEN excluded.resolved_at "
            "END, is_resolved = MAX(mistake_records.is_resolved, excluded.is_resolved), "
            "updated_at = excluded.updated_at",
            c.user_id, qid, *chapter, chosen, error_type, trap, strategy, resolved, c.now);
      } catch (const BadItem& b) {
        // `index` is the entry's position in `propolis_updates`. The client's own `question_id` is
        // echoed back as sent, even when it was the invalid part.
        json f = {{"kind", "propolis"}, {"index", i}, {"message", b.what()}};
        if (u.is_object() && u.contains("question_id")) f["question_id"] = u["question_id"];
        rejected.push_back(f);
      }
    }
    // One entry per local attempt row, so a question may repeat: the last one counts.
    std::map<int64_t, bool> flags;
    for (size_t i = 0; i < r.flagged_updates.size(); i++) {
      const json& u = r.flagged_updates[i];
      try {
        if (!u.is_object()) throw BadItem("Entry must be an object.");
        const int64_t qid = req_id(u, "question_id");
        const bool on = flag(u, "is_flagged", false);
        if (!c.db.scalar("SELECT 1 FROM questions WHERE id = ?", qid))
          throw BadItem("Unknown question " + std::to_string(qid) + ".");
        // A later entry for the same question overwrites an earlier one. Nothing is written until
        // every entry is checked.
        flags[qid] = on;
      } catch (const BadItem& b) {
        json f = {{"kind", "flagged"}, {"index", i}, {"message", b.what()}};
        if (u.is_object() && u.contains("question_id")) f["question_id"] = u["question_id"];
        rejected.push_back(f);
      }
    }
    // Rows go out in question-id order. The update clause only fires when the flag actually
    // changes, so repeating the current state leaves `updated_at` untouched.
    for (auto [qid, on] : flags)
      c.db.run(
          "INSERT INTO flagged_questions (user_id, question_id, is_flagged, updated_at) "
          "VALUES (?,?,?,?) ON CONFLICT (user_id, question_id) DO UPDATE SET "
          "is_flagged = excluded.is_flagged, updated_at = excluded.updated_at "
          "WHERE flagged_questions.is_flagged != excluded.is_flagged",
          c.user_id, qid, on, c.now);
  });
  return rejected;
}

namespace {

// One deck in the tree walk: its parent id as stored, its content version, its card count and the
// ids of decks that name it as parent.
struct DeckNode {
  std::optional<int64_t> parent;
  int64_t version = 0, cards = 0;
  std::vector<int64_t> children;
};

// Column order must match the progress SELECT in `build_delta`. The indices here are read
// positionally.
json progress_entry(Stmt& st) {
  // card_id, deck_id, state, stability, difficulty, interval_days, reps, lapses, step,
  // last_reviewed, due, is_suspended, is_marked, buried_until, first_studied_at, is_leech
  return {{"card_id", st.i64(0)},
          {"deck_id", st.i64(1)},
          {"state", st.i64(2)},
          {"stability", st.f64(3)},
          {"difficulty", st.f64(4)},
          {"interval", st.i64(5)},
          {"reps", st.i64(6)},
          {"lapses", st.i64(7)},
          {"step", st.i64(8)},
          {"last_reviewed", iso_ms(st.opt_i64(9))},
          {"due", iso_ms(st.opt_i64(10))},
          {"is_suspended", st.i64(11) != 0},
          {"is_marked", st.i64(12) != 0},
          {"buried_until", iso_ms(st.opt_i64(13))},
          {"first_studied_at", iso_ms(st.opt_i64(14))},
          {"is_leech", st.i64(15) != 0}};
}

}  // namespace

// Everything is assembled in one JSON object in a fixed order of sections. Both the tag and the
// text come from the final dump, and `rejected` is included so the client learns which of its
// updates were refused.
DeltaAnswer build_delta(const DeltaContext& c, const DeltaRequest& r, const json& rejected) {
  Db& db = c.db;
  DeltaAnswer ans;
  json& out = ans.body;
  out = json::object();
  ReadSnapshot snapshot(db);
  // This sequence becomes the `server_sync_time` mark that the device sends back as
  // `last_progress_sync_time`.
  const int64_t seq = current_sequence(db);
  // A device's own changes are not sent back to it, except when it starts from nothing.
  const bool skip_own = !r.is_bootstrap;

  // Decks, settings and the deck tree.
  out["decks"] = deck_list(db, c.user_id, c.now);
  // Each deck's id, parent, content version and card count, used both for the tree walk and for
  // the content tags.
  std::map<int64_t, DeckNode> nodes;
  {
    auto st = db.prepare(
        "SELECT d.id, d.parent_id, d.content_version, (SELECT COUNT(*) FROM cards WHERE deck_id = "
        "d.id) FROM decks d ORDER BY d.id");
    while (st.step()) nodes[st.i64(0)] = {st.opt_i64(1), st.i64(2), st.i64(3), {}};
  }
  std::vector<int64_t> roots;
  // A deck whose parent is NULL or not in the table is treated as a root. `nodes.count` guards the
  // lookup, so `operator[]` never inserts here.
  for (auto& [id, n] : nodes) {
    if (n.parent && nodes.count(*n.parent))
      nodes[*n.parent].children.push_back(id);
    else
      roots.push_back(id);
  }
  json deleted = json::array();
  // Decks the client reported that no longer exist on the server.
  for (auto& [id, cd] : r.client_decks)
    if (!nodes.count(id)) deleted.push_back(id);
  out["deleted_deck_ids"] = deleted;
  {
    json settings = json::array();
    auto st = db.prepare(
        "SELECT deck_id, new_cards_per_day, max_reviews_per_day, is_hidden FROM deck_settings "
        "WHERE user_id = ? ORDER BY deck_id");
    st.bind_all(c.user_id);
    while (st.step())
      settings.push_back({{"deck_id", st.i64(0)},
                          {"new_cards_per_day", st.i64(1)},
                          {"max_reviews_per_day", st.i64(2)},
                          {"is_hidden", st.i64(3) != 0}});
    out["deck_settings"] = settings;
  }
  out["banks"] = bank_tree(db, c.user_id);
  out["dashboard"] = dashboard_payload(db, c.user_id, c.now, r.utc_offset_ms);

  // Card lists go out per top-level deck with its whole tree: the app prunes a deck's tree
  // against the list it receives, so a list must never be narrower than the tree.
  std::set<int64_t> sent_decks;
  json queues = json::object();
  // Each root's whole subtree is either sent in full or skipped. Decks from the sent trees go into
  // `sent_decks`, so progress for them is not repeated below.
  for (int64_t root : roots) {
    std::vector<int64_t> tree;
    std::vector<int64_t> todo = {root};
    // Depth-first walk with an explicit stack, collecting the root and all its descendants.
    while (!todo.empty()) {
      int64_t id = todo.back();
      todo.pop_back();
      tree.push_back(id);
      for (int64_t ch : nodes[id].children) todo.push_back(ch);
    }
    // Sorting makes the tag depend only on the set of decks, not on the order children were found.
    std::sort(tree.begin(), tree.end());
    std::string versions;
    int64_t server_cards = 0, client_cards = 0;
    bool client_missing_deck = false;
    // For decks 3 (version 2, 10 cards) and 5 (version 1, 0 cards) the text is "3:2:10;5:1:0;". A
    // new version or card count in any deck changes the tag.
    for (int64_t id : tree) {
      versions += std::to_string(id) + ":" + std::to_string(nodes[id].version) + ":" +
                  std::to_string(nodes[id].cards) + ";";
      server_cards += nodes[id].cards;
      auto cd = r.client_decks.find(id);
      // A deck the client lacks only counts as missing when it has cards. Empty decks cannot make
      // client and server disagree.
      if (cd == r.client_decks.end())
        client_missing_deck = client_missing_deck || nodes[id].cards > 0;
      else
        client_cards += cd->second.total_cards;
    }
    const std::string etag = "t" + crypto::sha256_hex(versions).substr(0, 20);
    auto known = r.client_card_etags.find(root);
    // The tree is sent on bootstrap, with no known tag or a different tag, when a deck with cards
    // is unknown to the client, or when the client's total card count for the tree differs. For
    // example, the server has 25 cards, the client reports 24, and the tree is resent even with a
    // matching tag.
    const bool lacking = r.is_bootstrap || known == r.client_card_etags.end() ||
                         known->second != etag || client_missing_deck ||
                         client_cards != server_cards;
    if (!lacking) continue;
    queues[std::to_string(root)] = {{"cards", card_objects(db, c.user_id, tree)},
                                    {"card_content_etag", etag}};
    sent_decks.insert(tree.begin(), tree.end());
  }
  out["updated_study_queues"] = queues;

  // Progress changed since the device's last answer (everything when it has no mark yet),
  // leaving out trees whose full lists go out above.
  {
    json progress = json::array();
    std::string sql =
        "SELECT card_id, deck_id, state, stability, difficulty, interval_days, reps, lapses, step, "
        "last_reviewed, due, is_suspended, is_marked, buried_until, first_studied_at, is_leech "
        "FROM card_progress WHERE user_id = ?1 AND change_seq > ?2";
    // Own-device rows are left out only when the device has a mark. Without one it gets everything
    // from `change_seq > -1`.
    if (r.since && skip_own) sql += " AND (origin_token_id IS NULL OR origin_token_id != ?3)";
    sql += " ORDER BY change_seq";
    auto st = db.prepare(sql);
    st.bind_all(c.user_id, r.since.value_or(-1), c.token_id);
    while (st.step())
      if (!sent_decks.count(st.i64(1))) progress.push_back(progress_entry(st));
    out["progress_delta"] = progress;
  }

  // Review log after the device's cursor.
  {
    json revlog = json::array();
    std::string sql =
        "SELECT id, card_id, deck_id, grade, state_before, state_after, stability_before, "
        "stability_after, difficulty_before, difficulty_after, interval_before, interval_after, "
        "reps_before, reps_after, lapses_before, lapses_after, front_seconds, back_seconds, "
        "was_offline, platform, app_version, reviewed_at FROM review_log "
        "WHERE user_id = ?1 AND id > ?2";
    if (skip_own) sql += " AND (origin_token_id IS NULL OR origin_token_id != ?3)";
    // At most `kMaxListEntries` rows are sent in id order. The client's next cursor then picks up
    // after the last one.
    sql += " ORDER BY id LIMIT ?4";
    auto st = db.prepare(sql);
    st.bind_all(c.user_id, r.last_revlog_id, c.token_id, kMaxListEntries);
    while (st.step())
      revlog.push_back({{"id", st.i64(0)},
                        {"server_id", st.i64(0)},
                        {"card_id", st.i64(1)},
                        {"deck_id", st.i64(2)},
                        {"grade", st.i64(3)},
                        {"state_before", st.i64(4)},
                        {"state_after", st.i64(5)},
                        {"stability_before", st.f64(6)},
                        {"stability_after", st.f64(7)},
                        {"difficulty_before", st.f64(8)},
                        {"difficulty_after", st.f64(9)},
                        {"interval_before", st.i64(10)},
                        {"interval_after", st.i64(11)},
                        {"reps_before", st.i64(12)},
                        {"reps_after", st.i64(13)},
                        {"lapses_before", st.i64(14)},
                        {"lapses_after", st.i64(15)},
                        {"front_seconds", st.i64(16)},
                        {"back_seconds", st.i64(17)},
                        {"was_offline", st.i64(18) != 0},
                        {"platform", st.text(19)},
                        {"app_version", st.text(20)},
                        {"reviewed_at", iso8601(st.i64(21))}});
    out["revlog_delta"] = revlog;
  }

  // Chapter restarts made elsewhere that this device has not been told of. A device starts
  // with the restarts made after it signed in.
  std::set<int64_t> reset_chapters;
  {
    // Per-device cursor of the newest chapter restart already delivered.
    auto last =
        db.scalar("SELECT last_reset_id FROM device_cursors WHERE token_id = ?", c.token_id);
    // First time for this device: start at the newest restart made before the token was created,
    // so earlier restarts are never replayed. No such restart gives 0.
    if (!last)
      last = db.scalar(
                   "SELECT COALESCE(MAX(r.id), 0) FROM chapter_resets r, auth_tokens t "
                   "WHERE t.id = ?2 AND r.user_id = ?1 AND r.reset_at < t.created_at",
                   c.user_id, c.token_id)
                 .value_or(0);
    // The third column is 1 when the restart came from this device, and those restarts are not
    // reported back to it.
    auto st = db.prepare(
        "SELECT id, chapter_id, origin_token_id IS ?3 FROM chapter_resets "
        "WHERE user_id = ?1 AND id > ?2 ORDER BY id");
    st.bind_all(c.user_id, *last, c.token_id);
    // The value ends as the largest restart id read, including skipped ones, or stays at the
    // starting cursor when there are none.
    ans.newest_reset_id = *last;
    while (st.step()) {
      ans.newest_reset_id = st.i64(0);
      // A device that starts from nothing has no attempts to clear.
      if (st.i64(2) == 0 && !r.is_bootstrap) reset_chapters.insert(st.i64(1));
    }
    json ids = json::array();
    for (int64_t ch : reset_chapters) ids.push_back(ch);
    out["reset_chapter_ids"] = ids;
  }

  // Attempts after the cursor. The app applies attempts before restarts, so attempts of a
  // chapter restarted in this same answer would be wiped again: stop the list before the
  // first of them and let the next answer carry the rest.
  {
    json attempts = json::array();
    std::string sql =
        "SELECT id, question_id, chapter_id, selected_option, is_correct, was_guess, is_flagged, "
        "time_spent_seconds, session_mode, created_at FROM qbank_attempts "
        "WHERE user_id = ?1 AND id > ?2";
    if (skip_own) sql += " AND (origin_token_id IS NULL OR origin_token_id != ?3)";
    sql += " ORDER BY id LIMIT ?4";
    auto st = db.prepare(sql);
    st.bind_all(c.user_id, r.last_attempt_id, c.token_id, kMaxListEntries);
    while (st.step()) {
      // On bootstrap, `reset_chapters` is empty, so this never stops the list.
      if (reset_chapters.count(st.i64(2))) break;
      attempts.push_back({{"id", st.i64(0)},
                          {"question_id", st.i64(1)},
                          {"chapter_id", st.i64(2)},
                          {"selected_option", st.is_null(3) ? json() : json(st.text(3))},
                          {"is_correct", st.i64(4) != 0},
                          {"was_guess", st.i64(5) != 0},
                          {"is_flagged", st.i64(6) != 0},
                          {"time_spent_seconds", st.i64(7)},
                          {"session_mode", st.text(8)},
                          {"created_at", iso8601(st.i64(9))}});
    }
    out["qbank_attempts"] = attempts;
  }

  // Saved questions: always the complete set.
  {
    json ids = json::array();
    auto st = db.prepare(
        "SELECT question_id FROM flagged_questions WHERE user_id = ? AND is_flagged = 1 "
        "ORDER BY question_id");
    st.bind_all(c.user_id);
    while (st.step()) ids.push_back(st.i64(0));
    out["flagged_ids"] = ids;
    // The condition is built from the numeric user id only, so no client text enters the SQL.
    out["flagged_questions"] =
        ids.empty() ? json::array()
                    : question_objects(db, c.user_id,
                                       "q.id IN (SELECT question_id FROM flagged_questions WHERE "
                                       "user_id = " +
                                           std::to_string(c.user_id) + " AND is_flagged = 1)");
  }

  // Mistake records changed since the device's mark, with their questions.
  {
    json records = json::array();
    auto st = db.prepare(
        "SELECT m.question_id, q.chapter_id, q.text_html, q.explanation_html, q.opt_a, q.opt_b, "
        "q.opt_c, q.opt_d, q.opt_e, q.correct_option, m.error_type, m.trap_analysis, "
        "m.correction_strategy, m.chosen_option, m.is_resolved, m.created_at, m.resolved_at "
        "FROM mistake_records m JOIN questions q ON q.id = m.question_id "
        "WHERE m.user_id = ? AND m.change_seq > ? ORDER BY m.change_seq");
    // Mistake records use the same sequence mark as progress, and all are sent when there is no
    // mark. No own-device filter is applied here.
    st.bind_all(c.user_id, r.since.value_or(-1));
    while (st.step())
      records.push_back({{"question_id", st.i64(0)},
                         {"chapter_id", st.i64(1)},
                         {"text_html", st.text(2)},
                         {"explanation_html", st.text(3)},
                         {"opt_a", st.text(4)},
                         {"opt_b", st.text(5)},
                         {"opt_c", st.text(6)},
                         {"opt_d", st.text(7)},
                         {"opt_e", st.is_null(8) ? json() : json(st.text(8))},
                         {"correct_option", st.text(9)},
                         {"error_type", st.text(10)},
                         {"trap_analysis", st.text(11)},
                         {"correction_strategy", st.text(12)},
                         {"chosen_option", st.is_null(13) ? json() : json(st.text(13))},
                         {"is_resolved", st.i64(14) != 0},
                         {"created_at", iso8601(st.i64(15))},
                         {"resolved_at", iso_ms(st.opt_i64(16))}});
    out["propolis"] = records;
  }

  // Question sets of chapters where the user has answered more questions than the device
  // holds attempts for (answers from another device need their questions).
  {
    json qq = json::object();
    // Distinct questions answered per chapter on the server, compared with the client's counts
    // below.
    auto st = db.prepare(
        "SELECT chapter_id, COUNT(DISTINCT question_id) FROM qbank_attempts WHERE user_id = ? "
        "GROUP BY chapter_id ORDER BY chapter_id");
    st.bind_all(c.user_id);
    std::vector<int64_t> chapters;
    while (st.step()) {
      auto have = r.client_chapters.find(st.i64(0));
      // If the server has 12 answered questions in chapter 7 and the client reports 10, or omits
      // chapter 7, the whole chapter's question set is sent.
      if (have == r.client_chapters.end() || have->second < st.i64(1))
        chapters.push_back(st.i64(0));
    }
    for (int64_t ch : chapters)
      qq[std::to_string(ch)] = {
          {"questions", question_objects(db, c.user_id, "q.chapter_id = " + std::to_string(ch))}};
    out["updated_qbank_queues"] = qq;
  }

  // The key is present only when something was refused.
  if (!rejected.empty()) out["rejected_updates"] = rejected;
  // The tag covers everything but the sync mark, which moves on every call; the mark is
  // appended to the text rather than dumping the whole answer twice.
  ans.text = out.dump();
  ans.etag = "\"" + crypto::sha256_hex(ans.text).substr(0, 32) + "\"";
  // This removes the dump's closing brace so the mark can be appended as one more member. `out`
  // always holds keys by now, so the leading comma is valid.
  ans.text.pop_back();
  ans.text += ",\"server_sync_time\":\"s" + std::to_string(seq) + "\"}";
  return ans;
}

// Upserts the device's reset cursor. `MAX` means a stale or repeated delivery can never move it
// backward.
void remember_delivery(Db& db, int64_t token_id, int64_t reset_id, int64_t now) {
  db.run(
      "INSERT INTO device_cursors (token_id, last_reset_id, updated_at) VALUES (?,?,?) "
      "ON CONFLICT (token_id) DO UPDATE SET last_reset_id = MAX(last_reset_id, "
      "excluded.last_reset_id), updated_at = excluded.updated_at",
      token_id, reset_id, now);
}

// Splits the header on commas, trims spaces and tabs from each entry and drops a leading `W/`
// before comparing. `*` matches any answer.
bool etag_matches(const std::string& header, const std::string& etag) {
  size_t pos = 0;
  // `<=` also checks the empty piece after a trailing comma and the single empty piece of an empty
  // header. Neither matches, because the answer's tag is never empty.
  while (pos <= header.size()) {
    size_t end = header.find(',', pos);
    if (end == std::string::npos) end = header.size();
    std::string tag = header.substr(pos, end - pos);
    tag.erase(0, tag.find_first_not_of(" \t"));
    tag.erase(tag.find_last_not_of(" \t") + 1);
    if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);
    if (tag == "*" || tag == etag) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace dz::sync
