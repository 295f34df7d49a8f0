// Deck list, question-bank catalogue, hiding items and chapter goals.
#include "content_store.hpp"
#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

// Lists every deck with this user's own settings merged in. The LEFT JOIN means a deck with no
// deck_settings row for the user still appears, with the defaults: not hidden, 20 new cards and
// 9999 reviews per day. Rows come in position order, then by title.
json list_decks(const httplib::Request&, App& app) {
  auto uid = current_user();
  auto db = app.db();
  auto now = now_ms();
  // Card counts for all decks are computed once, up front, and then looked up per row by deck id
  // instead of being queried per deck.
  auto counts = deck_counts(*db, uid, now);
  auto st = db->prepare(
      "SELECT d.id, d.title, d.icon, d.parent_id, COALESCE(s.is_hidden, 0), "
      "COALESCE(s.new_cards_per_day, 20), COALESCE(s.max_reviews_per_day, 9999) FROM decks d "
      "LEFT JOIN deck_settings s ON s.deck_id = d.id AND s.user_id = ? ORDER BY d.position, "
      "d.title");
  st.bind_all(uid);
  json decks = json::array();
  while (st.step()) {
    auto& c = counts[st.i64(0)];
    decks.push_back({{"id", st.i64(0)},
                     {"title", st.text(1)},
                     {"icon", st.text(2)},
                     {"parent_id", st.value(3)},
                     {"is_hidden", st.i64(4) != 0},
                     {"new_cards_per_day", st.i64(5)},
                     {"max_reviews_per_day", st.i64(6)},
                     {"new_count", c.new_count},
                     {"learn_count", c.learn},
                     {"review_count", c.review},
                     {"total_cards", c.total_cards}});
  }
  return {{"decks", decks}};
}

// Per-chapter figures for the catalogue. attempted is the number of distinct questions answered,
// correct is those answered right at least once, amber is those never answered right, today is
// those answered since the UTC day began, and flagged is the number of flagged questions. The zero
// defaults let an untouched chapter read as all zeros.
struct ChapterFigures {
  int64_t attempted = 0, correct = 0, amber = 0, today = 0, flagged = 0;
};

// Builds the bank, subject and chapter tree. Five lookup maps are loaded first: figures, flags,
// hidden items, targets and sizes. The banks, subjects and chapters are then walked in position
// order, and totals, attempts and correct answers are summed into each subject and each bank.
json catalogue(const httplib::Request&, App& app) {
  auto uid = current_user();
  auto db = app.db();
  auto now = now_ms();
  std::map<int64_t, ChapterFigures> fig;
  {
    // Practice answers with a choice, per question, then per chapter.
    auto st = db->prepare(
        "SELECT chapter_id, COUNT(*), SUM(ok), SUM(1 - ok), SUM(today) FROM ("
        " SELECT question_id, MAX(chapter_id) AS chapter_id, MAX(is_correct) AS ok,"
        " MAX(created_at >= ?) AS today FROM qbank_attempts"
        " WHERE user_id = ? AND selected_option IS NOT NULL AND session_mode IN ('grind', 'Grind', "
        "'')"
        " GROUP BY question_id) GROUP BY chapter_id");
    // The first placeholder is the day-start bound used for created_at and the second is the user,
    // which matches the order of the ? marks in the query.
    st.bind_all(utc_day_start(now), uid);
    while (st.step()) fig[st.i64(0)] = {st.i64(1), st.i64(2), st.i64(3), st.i64(4), 0};
  }
  {
    // Uses std::map operator[], so a chapter that has flags but no counted attempts gets a fresh
    // zeroed entry that holds only its flag count.
    auto st = db->prepare(
        "SELECT q.chapter_id, COUNT(*) FROM flagged_questions f JOIN questions q ON q.id = "
        "f.question_id "
        "WHERE f.user_id = ? AND f.is_flagged = 1 GROUP BY q.chapter_id");
    st.bind_all(uid);
    while (st.step()) fig[st.i64(0)].flagged = st.i64(1);
  }
  // Keyed by kind and id because banks, subjects and chapters each have their own id space. The
  // kind strings are the ones toggle_item writes.
  std::set<std::pair<std::string, int64_t>> hidden;
  {
    auto st = db->prepare("SELECT kind, item_id FROM hidden_items WHERE user_id = ?");
    st.bind_all(uid);
    while (st.step()) hidden.insert({st.text(0), st.i64(1)});
  }
  // Chapters that have no target row report a target of 0.
  std::map<int64_t, int64_t> targets;
  {
    auto st = db->prepare("SELECT chapter_id, daily_target FROM chapter_targets WHERE user_id = ?");
    st.bind_all(uid);
    while (st.step()) targets[st.i64(0)] = st.i64(1);
  }
  std::map<int64_t, std::pair<int64_t, int64_t>> sizes;  // chapter -> total, pyqs
  {
    // Not bound to the user: question totals and counts of is_pyq questions are the same for
    // everyone.
    auto st =
        db->prepare("SELECT chapter_id, COUNT(*), SUM(is_pyq) FROM questions GROUP BY chapter_id");
    while (st.step()) sizes[st.i64(0)] = {st.i64(1), st.i64(2)};
  }

  json banks = json::array();
  auto bst = db->prepare("SELECT id, name, icon, is_flp FROM banks ORDER BY position, id");
  while (bst.step()) {
    int64_t bank_id = bst.i64(0);
    bool bank_flp = bst.i64(3) != 0;
    json subjects = json::array();
    int64_t b_total = 0, b_att = 0, b_cor = 0;
    auto sst =
        db->prepare("SELECT id, name, icon FROM subjects WHERE bank_id = ? ORDER BY position, id");
    sst.bind_all(bank_id);
    while (sst.step()) {
      int64_t subject_id = sst.i64(0);
      json chapters = json::array();
      int64_t s_total = 0, s_att = 0, s_cor = 0;
      auto cst = db->prepare(
          "SELECT id, name, is_flp FROM chapters WHERE subject_id = ? ORDER BY position, id");
      cst.bind_all(subject_id);
      while (cst.step()) {
        int64_t ch = cst.i64(0);
        // Both lookups use operator[], so a chapter with no attempts or no questions reads as
        // zeros and does not throw.
        auto f = fig[ch];
        auto [total, pyqs] = sizes[ch];
        s_total += total;
        s_att += f.attempted;
        s_cor += f.correct;
        // total and total_questions carry the same value, and progress is today's count of
        // distinct questions, not a fraction. Accuracy is a rounded percentage, so 7 correct of 9
        // gives 77.8, which becomes 78. It is 0 when nothing has been attempted, which avoids
        // dividing by zero. unattempted is clamped at 0 because attempted comes from the attempts
        // table and is not checked against the current question count. A chapter counts as FLP if
        // it or its bank is marked.
        chapters.push_back({{"id", ch},
                            {"name", cst.text(1)},
                            {"is_hidden", hidden.count({"chapter", ch}) > 0},
                            {"is_flp", bank_flp || cst.i64(2) != 0},
                            {"target", targets.count(ch) ? targets[ch] : 0},
                            {"total", total},
                            {"total_questions", total},
                            {"attempted", f.attempted},
                            {"correct", f.correct},
                            {"amber", f.amber},
                            {"progress", f.today},
                            {"accuracy", f.attempted ? static_cast<int64_t>(std::llround(
                                                           100.0 * f.correct / f.attempted))
                                                     : 0},
                            {"pool_counts",
                             {{"all", total},
                              {"unattempted", std::max<int64_t>(0, total - f.attempted)},
                              {"pyqs_only", pyqs},
                              {"flagged", f.flagged},
                              {"ambers", f.amber}}}});
      }
      b_total += s_total;
      b_att += s_att;
      b_cor += s_cor;
      subjects.push_back({{"id", subject_id},
                          {"name", sst.text(1)},
                          {"icon", sst.text(2)},
                          {"is_hidden", hidden.count({"subject", subject_id}) > 0},
                          {"total_agg", s_total},
                          {"attempted_agg", s_att},
                          {"correct_agg", s_cor},
                          {"chapters", chapters}});
    }
    banks.push_back({{"id", bank_id},
                     {"name", bst.text(1)},
                     {"icon", bst.text(2)},
                     {"is_flp", bank_flp},
                     {"is_hidden", hidden.count({"bank", bank_id}) > 0},
                     {"total_agg", b_total},
                     {"attempted_agg", b_att},
                     {"correct_agg", b_cor},
                     {"subjects", subjects}});
  }
  return {{"banks", banks}};
}

// Hides or shows a deck for this user. A missing is_hidden field means hide, and an unknown deck
// gives 404. The upsert on user and deck changes only is_hidden and updated_at, so any per-day
// limits already stored stay as they are.
json toggle_deck(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto body = body_json(req);
  auto deck = json_id(body, "deck_id");
  bool hidden = json_bool(body, "is_hidden", true);
  auto db = app.db();
  if (!db->scalar("SELECT 1 FROM decks WHERE id = ?", deck)) throw ApiError(404, "Deck not found.");
  db->run(
      "INSERT INTO deck_settings (user_id, deck_id, is_hidden, updated_at) VALUES (?,?,?,?) "
      "ON CONFLICT(user_id, deck_id) DO UPDATE SET is_hidden = excluded.is_hidden, updated_at = "
      "excluded.updated_at",
      uid, deck, hidden, now_ms());
  return {{"status", "success"}, {"deck_id", deck}, {"is_hidden", hidden}};
}

// One handler shared by banks, subjects and chapters. table is spliced into the SQL text, and it
// only ever receives the fixed names passed in register_content_routes. Hiding uses INSERT OR
// IGNORE, so hiding twice keeps the first hidden_at. Showing deletes the row, and it reports
// success even when nothing was hidden. The reply echoes the id under the caller's key, for
// example bank_id.
json toggle_item(const httplib::Request& req, App& app, const char* kind, const char* key,
                 const char* table, const char* label) {
  auto uid = current_user();
  auto body = body_json(req);
  auto id = json_id(body, key);
  bool hidden = json_bool(body, "is_hidden", true);
  auto db = app.db();
  if (!db->scalar(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", id))
    throw ApiError(404, std::string(label) + " not found.");
  if (hidden)
    db->run(
        "INSERT OR IGNORE INTO hidden_items (user_id, kind, item_id, hidden_at) VALUES (?,?,?,?)",
        uid, kind, id, now_ms());
  else
    db->run("DELETE FROM hidden_items WHERE user_id = ? AND kind = ? AND item_id = ?", uid, kind,
            id);
  return {{"status", "success"}, {key, id}, {"is_hidden", hidden}};
}

// Accepts only JSON integers from 0 to 100000 inclusive. A missing field arrives here as null and
// fails with 400, and so does a decimal such as 5.5.
int64_t valid_target(const json& v) {
  if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 100000)
    throw ApiError(400, "Field 'daily_target' must be a whole number from 0 to 100000.");
  return v.get<int64_t>();
}

// Accepts either a goals list of objects that each hold a chapter_id and a daily_target, or a
// single chapter_id and daily_target at the top level. Every entry is validated, and every chapter
// is checked to exist, before anything is written. A bad entry therefore changes no targets. If a
// chapter repeats, the later entry wins, but updated still counts both. An empty list writes
// nothing and reports 0.
json goals(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto body = body_json(req);
  std::vector<std::pair<int64_t, int64_t>> list;
  if (body.contains("goals")) {
    if (!body["goals"].is_array()) throw ApiError(400, "Field 'goals' must be a list.");
    for (auto& g : body["goals"]) {
      if (!g.is_object()) throw ApiError(400, "Each goal must be an object.");
      list.emplace_back(json_id(g, "chapter_id"), valid_target(g.value("daily_target", json())));
    }
  } else {
    list.emplace_back(json_id(body, "chapter_id"),
                      valid_target(body.value("daily_target", json())));
  }
  auto db = app.db();
  for (auto& [ch, t] : list)
    if (!db->scalar("SELECT 1 FROM chapters WHERE id = ?", ch))
      throw ApiError(404, "Chapter " + std::to_string(ch) + " not found.");
  // All upserts happen in one transaction, so the targets are stored together or not at all.
  db->transaction([&] {
    for (auto& [ch, t] : list)
      db->run(
          "INSERT INTO chapter_targets (user_id, chapter_id, daily_target, updated_at) VALUES "
          "(?,?,?,?) "
          "ON CONFLICT(user_id, chapter_id) DO UPDATE SET daily_target = excluded.daily_target, "
          "updated_at = excluded.updated_at",
          uid, ch, t, now_ms());
  });
  return {{"status", "success"}, {"updated", list.size()}};
}

}  // namespace

// The deck route stores hiding in deck_settings, while the bank, subject and chapter routes store
// it in hidden_items through toggle_item.
void register_content_routes(Routes& r) {
  r.get("/api/mobile/decks/", list_decks);
  r.get("/api/mobile/qbank/", catalogue);
  r.post("/api/mobile/qbank/goals/", goals);
  r.post("/api/user/decks/toggle-suspension/", toggle_deck);
  r.post("/api/user/qbanks/toggle-suspension/", [](const httplib::Request& q, App& a) {
    return toggle_item(q, a, "bank", "bank_id", "banks", "Question bank");
  });
  r.post("/api/user/subjects/toggle-suspension/", [](const httplib::Request& q, App& a) {
    return toggle_item(q, a, "subject", "subject_id", "subjects", "Subject");
  });
  r.post("/api/user/chapters/toggle-suspension/", [](const httplib::Request& q, App& a) {
    return toggle_item(q, a, "chapter", "chapter_id", "chapters", "Chapter");
  });
}

}  // namespace dz
