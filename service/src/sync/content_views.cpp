/*
 * Builds the JSON views of content and per-user state that the sync delta sends: the deck list
 * with today's counts, the bank, subject and chapter catalogue with per-chapter question pools,
 * cards joined with the user's progress, and questions with their personal tallies. Each function
 * runs its own queries against `Db` and returns a JSON array with a fixed row order (by position
 * or by id). None of them writes, and none depends on another being called first. `card_objects`
 * and `question_objects` take their row set from the caller: a list of deck ids, or a SQL
 * condition over `q`.
 */
#include "sync/content_views.hpp"

#include <map>

#include "content_store.hpp"
#include "stats.hpp"

namespace dz::sync {

namespace {
// Absent, zero and negative stored times all come out as JSON null; only a positive value is
// passed on to `iso_or_null`.
json opt_iso(const Stmt& st, int c) {
  auto v = st.opt_i64(c);
  return v && *v > 0 ? iso_or_null(v) : json();
}
}  // namespace

json deck_list(Db& db, int64_t user_id, int64_t now) {
  // Counts are computed once for all decks and then looked up by id for each row below.
  auto counts = deck_counts(db, user_id, now);
  json out = json::array();
  auto st = db.prepare(
      "SELECT d.id, d.title, d.icon, d.parent_id, COALESCE(s.is_hidden, 0) FROM decks d "
      "LEFT JOIN deck_settings s ON s.deck_id = d.id AND s.user_id = ? "
      "ORDER BY d.position, d.id");
  st.bind_all(user_id);
  while (st.step()) {
    // `operator[]` inserts an all-zero `DeckCounts` for a deck with no entry, so such a deck
    // reports 0 for every count instead of failing.
    const auto& c = counts[st.i64(0)];
    out.push_back({{"id", st.i64(0)},
                   {"title", st.text(1)},
                   {"icon", st.text(2)},
                   {"parent_id", st.is_null(3) ? json() : json(st.i64(3))},
                   {"new_count", c.new_count},
                   {"learn_count", c.learn},
                   {"review_count", c.review},
                   {"total_cards", c.total_cards},
                   {"is_hidden", st.i64(4) != 0}});
  }
  return out;
}

// Returns banks, each holding subjects that hold chapters. The per-chapter figures are gathered
// into `per` first, so the nested walk below only looks them up.
json bank_tree(Db& db, int64_t user_id) {
  struct Counts {
    int64_t all = 0, pyq = 0, attempted = 0, correct = 0, flagged = 0, amber = 0;
  };
  std::map<int64_t, Counts> per;
  // Runs a query returning (chapter_id, count) rows, binds the user id and stores each count
  // through `set` into that chapter's entry, creating it when new.
  auto fill = [&](const char* sql, auto set) {
    auto st = db.prepare(sql);
    st.bind_all(user_id);
    while (st.step()) set(per[st.i64(0)], st.i64(1));
  };
  // `?1 = ?1` is always true. It gives this query a parameter, so `fill` can bind the user id the
  // same way it does for every other query.
  fill("SELECT chapter_id, COUNT(*) FROM questions WHERE ?1 = ?1 GROUP BY chapter_id",
       [](Counts& c, int64_t v) { c.all = v; });
  fill(
      "SELECT chapter_id, COUNT(*) FROM questions WHERE is_pyq = 1 AND ?1 = ?1 "
      "GROUP BY chapter_id",
      [](Counts& c, int64_t v) { c.pyq = v; });
  // Attempts only count when an option was chosen, and each question counts once. `correct`,
  // below, counts any attempt row marked correct.
  fill(
      "SELECT chapter_id, COUNT(DISTINCT question_id) FROM qbank_attempts WHERE user_id = ?1 "
      "AND selected_option IS NOT NULL GROUP BY chapter_id",
      [](Counts& c, int64_t v) { c.attempted = v; });
  fill(
      "SELECT chapter_id, COUNT(DISTINCT question_id) FROM qbank_attempts WHERE user_id = ?1 "
      "AND is_correct = 1 GROUP BY chapter_id",
      [](Counts& c, int64_t v) { c.correct = v; });
  fill(
      "SELECT q.chapter_id, COUNT(*) FROM flagged_questions f JOIN questions q "
      "ON q.id = f.question_id WHERE f.user_id = ?1 AND f.is_flagged = 1 GROUP BY q.chapter_id",
      [](Counts& c, int64_t v) { c.flagged = v; });
  // Ambers are questions answered at least once and never answered correctly, because
  // `MAX(is_correct) = 0` holds only when every answered row for that question is wrong.
  fill(
      "SELECT chapter_id, COUNT(*) FROM (SELECT chapter_id, question_id FROM qbank_attempts "
      "WHERE user_id = ?1 AND selected_option IS NOT NULL GROUP BY chapter_id, question_id "
      "HAVING MAX(is_correct) = 0) GROUP BY chapter_id",
      [](Counts& c, int64_t v) { c.amber = v; });

  // Keyed by (kind, id), so a bank, subject and chapter with the same number stay apart. Below,
  // only the kinds "bank", "subject" and "chapter" are looked up.
  std::map<std::pair<std::string, int64_t>, bool> hidden;
  {
    auto st = db.prepare("SELECT kind, item_id FROM hidden_items WHERE user_id = ?");
    st.bind_all(user_id);
    while (st.step()) hidden[{st.text(0), st.i64(1)}] = true;
  }
  std::map<int64_t, int64_t> targets;
  {
    auto st = db.prepare("SELECT chapter_id, daily_target FROM chapter_targets WHERE user_id = ?");
    st.bind_all(user_id);
    while (st.step()) targets[st.i64(0)] = st.i64(1);
  }
  json banks = json::array();
  auto bst = db.prepare("SELECT id, name, icon, is_flp FROM banks ORDER BY position, id");
  while (bst.step()) {
    const int64_t bank_id = bst.i64(0);
    json subjects = json::array();
    auto sst =
        db.prepare("SELECT id, name, icon FROM subjects WHERE bank_id = ? ORDER BY position, id");
    sst.bind_all(bank_id);
    while (sst.step()) {
      json chapters = json::array();
      auto cst = db.prepare(
          "SELECT id, name, is_flp FROM chapters WHERE subject_id = ? ORDER BY position, id");
      cst.bind_all(sst.i64(0));
      while (cst.step()) {
        const int64_t ch = cst.i64(0);
        // A chapter with no questions or attempts gets a fresh all-zero entry here.
        const auto& n = per[ch];
        // `unattempted` is clamped at 0. For example, 10 questions with 12 distinct attempted ids
        // gives 0, not -2. A chapter without a target row reports target 0.
        chapters.push_back({{"id", ch},
                            {"name", cst.text(1)},
                            {"is_hidden", hidden.count({"chapter", ch}) > 0},
                            {"is_flp", cst.i64(2) != 0},
                            {"target", targets.count(ch) ? targets[ch] : 0},
                            {"total_questions", n.all},
                            {"attempted", n.attempted},
                            {"correct", n.correct},
                            {"pool_counts",
                             {{"all", n.all},
                              {"unattempted", std::max<int64_t>(0, n.all - n.attempted)},
                              {"pyqs_only", n.pyq},
                              {"flagged", n.flagged},
                              {"ambers", n.amber}}}});
      }
      subjects.push_back({{"id", sst.i64(0)},
                          {"name", sst.text(1)},
                          {"icon", sst.text(2)},
                          {"is_hidden", hidden.count({"subject", sst.i64(0)}) > 0},
                          {"chapters", chapters}});
    }
    banks.push_back({{"id", bank_id},
                     {"name", bst.text(1)},
                     {"icon", bst.text(2)},
                     {"is_hidden", hidden.count({"bank", bank_id}) > 0},
                     {"is_flp", bst.i64(3) != 0},
                     {"subjects", subjects}});
  }
  return banks;
}

// Returns one object per card in the given decks, ordered by deck, then card order, then id. The
// progress fields come from the user's `card_progress` row.
json card_objects(Db& db, int64_t user_id, const std::vector<int64_t>& deck_ids) {
  json out = json::array();
  // An empty deck list returns an empty array without building or running any query.
  if (deck_ids.empty()) return out;
  auto st = db.prepare(
      "SELECT c.id, c.deck_id, c.front, c.back, c.card_order, c.parent_card_id, "
      "COALESCE(p.state, 0), COALESCE(p.stability, 0), COALESCE(p.difficulty, 0), "
      "COALESCE(p.interval_days, 0), COALESCE(p.step, 0), COALESCE(p.reps, 0), "
      "COALESCE(p.lapses, 0), p.due, p.last_reviewed, COALESCE(p.is_suspended, 0), "
      "COALESCE(p.is_leech, 0), COALESCE(p.is_marked, 0), p.buried_until, p.first_studied_at "
      "FROM cards c LEFT JOIN card_progress p ON p.card_id = c.id AND p.user_id = ? "
      "WHERE c.deck_id IN (" +
      id_list(deck_ids) + ") ORDER BY c.deck_id, c.card_order, c.id");
  st.bind_all(user_id);
  // When the LEFT JOIN finds no progress row, the COALESCE defaults give state, counters and flags
  // of 0, and the four times come out as null through `opt_iso`.
  while (st.step())
    out.push_back({{"id", st.i64(0)},
                   {"deck_id", st.i64(1)},
                   {"front", st.text(2)},
                   {"back", st.text(3)},
                   {"order", st.i64(4)},
                   {"parent_card_id", st.is_null(5) ? json() : json(st.i64(5))},
                   {"state", st.i64(6)},
                   {"stability", st.f64(7)},
                   {"difficulty", st.f64(8)},
                   {"interval", st.i64(9)},
                   {"step", st.i64(10)},
                   {"reps", st.i64(11)},
                   {"lapses", st.i64(12)},
                   {"due", opt_iso(st, 13)},
                   {"last_reviewed", opt_iso(st, 14)},
                   {"is_suspended", st.i64(15) != 0},
                   {"is_leech", st.i64(16) != 0},
                   {"is_marked", st.i64(17) != 0},
                   {"buried_until", opt_iso(st, 18)},
                   {"first_studied_at", opt_iso(st, 19)}});
  return out;
}

// Returns each question matching `where`, with its chapter's `is_flp` flag and the user's own
// totals, ordered by chapter, then `q_order`, then id.
json question_objects(Db& db, int64_t user_id, const std::string& where) {
  json out = json::array();
  // The user id is bound once as `?1` and used by both correlated subqueries. `personal_total`
  // counts answered attempts and `personal_correct` counts attempts marked correct.
  auto st = db.prepare(
      "SELECT q.id, q.chapter_id, q.q_order, q.subject, q.text_html, q.opt_a, q.opt_b, q.opt_c, "
      "q.opt_d, q.opt_e, q.answer_hash, q.encrypted_explanation, q.royal_jelly_prune, "
      "q.royal_jelly_distractors, q.is_pyq, q.pyq_tag, q.pyq_source, q.pyq_year, "
      "q.has_flashcards, q.global_total, q.global_correct, "
      "(SELECT COUNT(*) FROM qbank_attempts a WHERE a.user_id = ?1 AND a.question_id = q.id AND "
      "a.selected_option IS NOT NULL), "
      "(SELECT COUNT(*) FROM qbank_attempts a WHERE a.user_id = ?1 AND a.question_id = q.id AND "
      "a.is_correct = 1), q.count_a, q.count_b, q.count_c, q.count_d, q.count_e, "
      "c.is_flp FROM questions q JOIN chapters c ON c.id = q.chapter_id WHERE " +
      where + " ORDER BY q.chapter_id, q.q_order, q.id");
  st.bind_all(user_id);
  while (st.step()) {
    // Parsing is done without exceptions. Text that is not valid JSON yields a discarded value,
    // which is replaced by an empty array, so one bad row does not fail the whole list.
    json distractors = json::parse(st.text(13), nullptr, false);
    if (distractors.is_discarded()) distractors = json::array();
    out.push_back({{"id", st.i64(0)},
                   {"chapter_id", st.i64(1)},
                   {"q_order", st.i64(2)},
                   {"subject", st.text(3)},
                   {"text_html", st.text(4)},
                   {"opt_a", st.text(5)},
                   {"opt_b", st.text(6)},
                   {"opt_c", st.text(7)},
                   {"opt_d", st.text(8)},
                   {"opt_e", st.is_null(9) ? json() : json(st.text(9))},
                   {"answer_hash", st.text(10)},
                   {"encrypted_explanation", st.text(11)},
                   {"royal_jelly_prune", st.text(12)},
                   {"royal_jelly_distractors", distractors},
                   {"is_pyq", st.i64(14) != 0},
                   {"pyq_tag", st.text(15)},
                   {"pyq_source", st.text(16)},
                   {"pyq_year", st.text(17)},
                   {"has_flashcards", st.i64(18) != 0},
                   {"global_total", st.i64(19)},
                   {"global_correct", st.i64(20)},
                   {"personal_total", st.i64(21)},
                   {"personal_correct", st.i64(22)},
                   {"opt_dist",
                    {{"A", st.i64(23)},
                     {"B", st.i64(24)},
                     {"C", st.i64(25)},
                     {"D", st.i64(26)},
                     {"E", st.i64(27)}}},
                   {"is_flp", st.i64(28) != 0}});
  }
  return out;
}

}  // namespace dz::sync
