// Chapter questions, served sealed: the key and explanation travel only as
// answer_hash and encrypted_explanation.
#include <cmath>

#include "routes/routes.hpp"

namespace dz {

namespace {

// Matches the exact subject names only. Any other name, including a different capitalisation, maps
// to GEN.
std::string subject_code(const std::string& s) {
  if (s == "Biology") return "BIO";
  if (s == "Chemistry") return "CHEM";
  if (s == "Physics") return "PHY";
  if (s == "English") return "ENG";
  if (s == "Logical Reasoning") return "LOGIC";
  return "GEN";
}

// is_flp holds the chapter's flag ORed with its bank's flag.
struct ChapterInfo {
  int64_t id = 0, bank_id = 0;
  std::string name, subject, bank_name;
  bool is_flp = false;
};

// Inner joins mean a chapter whose subject or bank row is missing also gives 404. The returned
// fields are taken out of SELECT order: the bank id is column 4, the subject name column 3 and the
// bank name column 5.
ChapterInfo chapter_info(Db& db, int64_t ch) {
  auto st = db.prepare(
      "SELECT c.id, c.name, c.is_flp OR b.is_flp, s.name, b.id, b.name FROM chapters c "
      "JOIN subjects s ON s.id = c.subject_id JOIN banks b ON b.id = s.bank_id WHERE c.id = ?");
  st.bind_all(ch);
  if (!st.step()) throw ApiError(404, "Chapter not found.");
  return {st.i64(0), st.i64(4), st.text(1), st.text(3), st.text(5), st.i64(2) != 0};
}

// amber_only: questions the user answered and never got right.
json chapter_answer(Db& db, int64_t uid, int64_t ch, bool amber_only, const char* mode) {
  // Runs first, so an unknown chapter fails with 404 before any session row is inserted.
  auto info = chapter_info(db, ch);
  std::map<int64_t, std::pair<int64_t, int64_t>> personal;  // question -> total, correct
  int64_t attempted = 0, correct_q = 0, amber = 0, answered_q = 0;
  double time_sum = 0;
  int64_t time_n = 0;
  {
    // One row per question this user has tried in the chapter, in any mode, including attempts
    // with no chosen option. Column 5 is 1 when at least one attempt chose an option and was not a
    // guess.
    auto st = db.prepare(
        "SELECT question_id, COUNT(*), SUM(is_correct), MAX(is_correct), SUM(time_spent_seconds), "
        "MAX(selected_option IS NOT NULL AND was_guess = 0) FROM qbank_attempts "
        "WHERE user_id = ? AND chapter_id = ? GROUP BY question_id");
    st.bind_all(uid, ch);
    while (st.step()) {
      personal[st.i64(0)] = {st.i64(1), st.i64(2)};
      attempted++;
      // Chapter stats count questions, not attempts: a question counts as correct if it was ever
      // answered right, and as amber otherwise.
      if (st.i64(3))
        correct_q++;
      else
        amber++;
      if (st.i64(5)) answered_q++;
      time_sum += st.f64(4);
      // The average time is taken over attempts. Two questions with 3 and 1 attempts and time sums
      // of 30 and 12 seconds average 42 / 4 = 10.5 seconds.
      time_n += st.i64(1);
    }
  }
  auto total = db.scalar("SELECT COUNT(*) FROM questions WHERE chapter_id = ?", ch).value_or(0);
  auto st = db.prepare(
      "SELECT id, q_order, subject, text_html, opt_a, opt_b, opt_c, opt_d, opt_e, answer_hash, "
      "encrypted_explanation, royal_jelly_prune, royal_jelly_distractors, is_pyq, pyq_tag, "
      "pyq_source, "
      "pyq_year, has_flashcards, global_total, global_correct, count_a, count_b, count_c, count_d, "
      "count_e "
      "FROM questions WHERE chapter_id = ? ORDER BY q_order, id");
  st.bind_all(ch);
  json questions = json::array();
  int position = 0;
  while (st.step()) {
    // Counted before the amber filter, so in amber mode sequence_number keeps the question's place
    // in the full chapter, with gaps where questions are skipped.
    position++;
    auto qid = st.i64(0);
    auto p = personal.count(qid) ? personal[qid] : std::pair<int64_t, int64_t>{0, 0};
    // Amber mode keeps only questions that were attempted at least once and never answered right.
    if (amber_only && !(p.first > 0 && p.second == 0)) continue;
    auto subject = st.text(2).empty() ? info.subject : st.text(2);
    // Parsing without exceptions yields a discarded value for bad or empty text, which is then
    // replaced by an empty list.
    json distractors = json::parse(st.text(12), nullptr, false);
    if (!distractors.is_array()) distractors = json::array();
    int64_t g_total = st.i64(18), g_correct = st.i64(19);
    json q = {
        {"id", qid},
        {"chapter_id", ch},
        {"q_order", st.i64(1)},
        {"sequence_number", position},
        {"text_html", st.text(3)},
        {"opt_a", st.text(4)},
        {"opt_b", st.text(5)},
        {"opt_c", st.text(6)},
        {"opt_d", st.text(7)},
        {"opt_e", st.value(8)},
        {"answer_hash", st.text(9)},
        {"encrypted_explanation", st.text(10)},
        {"royal_jelly_prune", st.text(11)},
        {"royal_jelly_distractors", distractors},
        {"is_pyq", st.i64(13) != 0},
        {"pyq_tag", st.text(14)},
        {"pyq_source", st.text(15)},
        {"pyq_year", st.text(16)},
        {"has_flashcards", st.i64(17) != 0},
        {"global_total", g_total},
        {"global_correct", g_correct},
        {"personal_total", p.first},
        {"personal_correct", p.second},
        {"subject", subject},
        {"subject_code", subject_code(subject)},
        {"is_flp", info.is_flp},
        {"chapter", {{"id", ch}, {"name", info.name}, {"subject", {{"name", info.subject}}}}}};
    // A pass rate is given only once at least 3 answers exist across all users.
    if (g_total >= 3) q["pass_rate"] = std::llround(100.0 * g_correct / g_total);
    // Each option's share is rounded on its own, so the shares need not add up to 100. Counts of
    // 5, 3, 2 and 0 give 50, 30, 20 and 0. E is included only when the question has a fifth
    // option.
    int64_t chosen = st.i64(20) + st.i64(21) + st.i64(22) + st.i64(23) + st.i64(24);
    if (chosen > 0) {
      json dist = json::object();
      const char* letters[] = {"A", "B", "C", "D", "E"};
      for (int i = 0; i < 5; i++)
        if (i < 4 || !st.is_null(8))
          dist[letters[i]] = std::llround(100.0 * st.i64(20 + i) / chosen);
      q["opt_dist"] = dist;
    }
    questions.push_back(std::move(q));
  }
  auto now = now_ms();
  // Every fetch records a session, in either grind or amber mode, and its id is returned to the
  // client.
  db.run("INSERT INTO qbank_sessions (user_id, chapter_id, mode, created_at) VALUES (?,?,?,?)", uid,
         ch, mode, now);
  auto session_id = db.last_insert_id();
  // Never set in amber mode. Otherwise it is set when the number of questions with a real,
  // non-guess answer reaches the chapter's current total.
  bool completed = !amber_only && total > 0 && answered_q >= total;
  json chapter = {{"id", ch},
                  {"name", info.name},
                  {"total_questions", total},
                  {"is_flp", info.is_flp},
                  {"subject", info.subject},
                  {"bank_id", info.bank_id},
                  {"bank_name", info.bank_name},
                  {"stats",
                   {{"accuracy", attempted ? std::llround(100.0 * correct_q / attempted) : 0},
                    {"correct", correct_q},
                    {"amber_count", amber},
                    {"avg_time_seconds", time_n ? std::round(10 * time_sum / time_n) / 10 : 0}}}};
  return {{"chapter", chapter},     {"is_flp", info.is_flp},     {"is_completed", completed},
          {"questions", questions}, {"total_in_chapter", total}, {"session_id", session_id}};
}

}  // namespace

void register_qbank_routes(Routes& r) {
  r.get(R"(/api/mobile/qbank/fetch/(\d+)/)", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto ch = path_id(req);
    auto db = app.db();
    return chapter_answer(*db, uid, ch, false, "grind");
  });
  r.get(R"(/api/mobile/qbank/graveyard/(\d+)/)", [](const httplib::Request& req, App& app) {
    auto uid = current_user();
    auto ch = path_id(req);
    auto db = app.db();
    return chapter_answer(*db, uid, ch, true, "amber");
  });
}

}  // namespace dz
