/*
 * Writes content rows for questions, decks and cards. Each question's answer hash and sealed
 * explanation are derived from the content salt, so insert_question reseals right after inserting.
 * reseal_if_salt_changed redoes every question when the salt differs from the one last recorded,
 * keyed by an HMAC check value in meta. The deck helpers insert decks and cards, number cloze
 * cards, raise deck versions and collect a deck's subtree.
 */
#include "content_store.hpp"

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "crypto.hpp"
#include "seal.hpp"

namespace dz {

int64_t insert_question(Db& db, const std::string& salt, const QuestionInput& q) {
  auto now = now_ms();
  auto opt = [&](size_t i) -> std::optional<std::string> {
    if (i < q.options.size()) return q.options[i];
    return std::nullopt;
  };
  auto st = db.prepare(
      "INSERT INTO questions (id, chapter_id, q_order, subject, text_html, opt_a, opt_b, opt_c, "
      "opt_d, opt_e, correct_option, explanation_html, royal_jelly_prune, royal_jelly_distractors, "
      "is_pyq, pyq_tag, pyq_source, pyq_year, created_at, updated_at) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // An id of 0 binds NULL so the database picks the id. Options a to d fall back to empty text
  // while option e stays NULL, and the distractors are stored as JSON text.
  st.bind_all(q.id ? std::optional<int64_t>(q.id) : std::nullopt, q.chapter_id, q.q_order,
              q.subject, q.text_html, opt(0).value_or(""), opt(1).value_or(""), opt(2).value_or(""),
              opt(3).value_or(""), opt(4), q.correct, q.explanation_html, q.royal_jelly_prune,
              nlohmann::json(q.royal_jelly_distractors).dump(), q.is_pyq, q.pyq_tag, q.pyq_source,
              q.pyq_year, now, now);
  // Steps the insert until it is done.
  while (st.step()) {
  }
  int64_t id = db.last_insert_id();
  reseal_question(db, salt, id);
  return id;
}

void reseal_question(Db& db, const std::string& salt, int64_t id) {
  auto st = db.prepare("SELECT correct_option, explanation_html FROM questions WHERE id = ?");
  st.bind_all(id);
  // An unknown id leaves everything unchanged.
  if (!st.step()) return;
  auto letter = st.text(0);
  auto expl = st.text(1);
  db.run("UPDATE questions SET answer_hash = ?, encrypted_explanation = ? WHERE id = ?",
         answer_hash(salt, id, letter),
         expl.empty() ? "" : seal_explanation(salt, id, letter, expl), id);
}

void reseal_if_salt_changed(Db& db, const std::string& salt) {
  // Only a keyed check value is kept, never the salt itself.
  auto check = crypto::hmac_sha256_hex(salt, "dozuzo content salt check");
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'content_salt_check'");
  // When the meta row is missing, as on first run, the check fails and everything is resealed.
  if (st.step() && st.text(0) == check) return;
  db.transaction([&] {
    // The ids are gathered first so the SELECT has finished before the question rows are
    // rewritten.
    std::vector<int64_t> ids;
    auto q = db.prepare("SELECT id FROM questions");
    while (q.step()) ids.push_back(q.i64(0));
    for (auto id : ids) reseal_question(db, salt, id);
    db.run(
        "INSERT INTO meta (key, value) VALUES ('content_salt_check', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        check);
    // Every chapter's version is raised, since all sealed values just changed.
    db.run("UPDATE chapters SET content_version = content_version + 1");
  });
}

int64_t insert_deck(Db& db, std::optional<int64_t> parent, const std::string& title,
                    const std::string& icon, int position) {
  auto now = now_ms();
  db.run(
      "INSERT INTO decks (parent_id, title, icon, position, created_at, updated_at) "
      "VALUES (?,?,?,?,?,?)",
      parent, title, icon, position, now, now);
  return db.last_insert_id();
}

int64_t insert_card(Db& db, int64_t deck_id, const std::string& front, const std::string& back,
                    int order) {
  auto now = now_ms();
  db.run(
      "INSERT INTO cards (deck_id, front, back, card_order, created_at, updated_at) "
      "VALUES (?,?,?,?,?,?)",
      deck_id, front, back, order, now, now);
  return db.last_insert_id();
}

std::vector<int64_t> insert_cloze_note(
    Db& db, int64_t deck_id, const std::vector<std::pair<std::string, std::string>>& faces,
    int first_order) {
  auto now = now_ms();
  // Note numbers start above every id in use, so note*1000+n never meets an existing card.
  int64_t max_id = db.scalar("SELECT COALESCE(MAX(id), 0) FROM cards").value_or(0);
  // Example: with a largest card id of 2345, note = 3 and the faces get ids 3001, 3002 and so on;
  // an empty table gives note 1 and id 1001.
  int64_t note = std::max<int64_t>(1, max_id / 1000 + 1);
  std::vector<int64_t> ids;
  for (size_t i = 0; i < faces.size(); i++) {
    int64_t id = note * 1000 + static_cast<int64_t>(i) + 1;
    db.run(
        "INSERT INTO cards (id, deck_id, front, back, card_order, parent_card_id, created_at, "
        "updated_at) VALUES (?,?,?,?,?,?,?,?)",
        id, deck_id, faces[i].first, faces[i].second, first_order + static_cast<int>(i), note, now,
        now);
    ids.push_back(id);
  }
  return ids;
}

void bump_deck_version(Db& db, int64_t deck_id) {
  // updated_at is refreshed together with the version.
  db.run("UPDATE decks SET content_version = content_version + 1, updated_at = ? WHERE id = ?",
         now_ms(), deck_id);
}

std::vector<int64_t> deck_subtree(Db& db, int64_t deck_id) {
  auto st = db.prepare(
      "WITH RECURSIVE t(id) AS (SELECT id FROM decks WHERE id = ? "
      "UNION ALL SELECT d.id FROM decks d JOIN t ON d.parent_id = t.id) SELECT id FROM t");
  st.bind_all(deck_id);
  std::vector<int64_t> out;
  while (st.step()) out.push_back(st.i64(0));
  return out;
}

std::string id_list(const std::vector<int64_t>& ids) {
  std::string s;
  for (auto id : ids) {
    if (!s.empty()) s += ',';
    s += std::to_string(id);
  }
  // {4,7} gives "4,7", and an empty list gives "0", so the text is never empty.
  return s.empty() ? "0" : s;
}

}  // namespace dz
