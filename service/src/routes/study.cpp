// Flashcard study: deck fetch with progress, statistics, reset, cram sessions, error reports.
#include <set>

#include "content_store.hpp"
#include "routes/routes.hpp"
#include "stats.hpp"

namespace dz {

namespace {

// Gives 404 when the deck id does not exist, and is used before any deck-scoped read or write.
void require_deck(Db& db, int64_t deck) {
  if (!db.scalar("SELECT 1 FROM decks WHERE id = ?", deck)) throw ApiError(404, "Deck not found.");
}

// Returns the cards of every deck id from deck_subtree, together with this user's scheduling state
// for each. Those ids are written into the IN list by id_list, so only the user id is bound. A
// card with no progress row, detected by a null p.state, is reported as new, with zero values and
// no flags set.
json study_fetch(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto deck = path_id(req);
  auto db = app.db();
  require_deck(*db, deck);
  auto ids = deck_subtree(*db, deck);
  auto st = db->prepare(
      "SELECT c.id, c.deck_id, c.front, c.back, c.card_order, c.parent_card_id, c.created_at, "
      "p.state, p.stability, p.difficulty, p.interval_days, p.step, p.reps, p.lapses, p.due, "
      "p.last_reviewed, p.is_suspended, p.is_leech, p.is_marked, p.buried_until, "
      "p.first_studied_at "
      "FROM cards c LEFT JOIN card_progress p ON p.user_id = ? AND p.card_id = c.id "
      "WHERE c.deck_id IN (" +
      id_list(ids) + ") ORDER BY c.deck_id, c.card_order, c.id");
  st.bind_all(uid);
  json cards = json::array();
  while (st.step()) {
    bool has = !st.is_null(7);
    auto last = st.opt_i64(15);
    json c = {{"id", st.i64(0)},
              {"deck_id", st.i64(1)},
              {"front", st.text(2)},
              {"back", st.text(3)},
              {"order", st.i64(4)},
              {"parent_card_id", st.value(5)},
              {"state", has ? st.i64(7) : 0},
              {"stability", has ? st.f64(8) : 0.0},
              {"difficulty", has ? st.f64(9) : 0.0},
              {"interval", has ? st.i64(10) : 0},
              {"step", has ? st.i64(11) : 0},
              {"reps", has ? st.i64(12) : 0},
              {"lapses", has ? st.i64(13) : 0},
              // A new card is due from the moment it exists.
              {"due", iso8601(has ? st.i64(14) : st.i64(6))},
              {"last_review", iso_or_null(last)},
              {"is_suspended", has && st.i64(16) != 0},
              {"is_leech", has && st.i64(17) != 0},
              {"is_marked", has && st.i64(18) != 0},
              {"buried_until", has ? st.value(19) : json(nullptr)},
              {"first_studied_at", iso_or_null(has ? st.opt_i64(20) : std::nullopt)}};
    cards.push_back(std::move(c));
  }
  // Falls back to 0 when the deck has no content_version value.
  auto version = db->scalar("SELECT content_version FROM decks WHERE id = ?", deck).value_or(0);
  return {{"deck_id", deck},
          {"cards", cards},
          {"content_version", version},
          {"user", user_profile(*db, uid)}};
}

json stats(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto deck = path_id(req);
  auto db = app.db();
  require_deck(*db, deck);
  return {{"stats", deck_stats(*db, uid, deck, now_ms())}};
}

// Only progress rows that already exist are changed, so cards that were never studied stay without
// a row. Every reset card becomes due now. is_marked is not touched. The reply counts the rows
// that were updated.
json reset(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto deck = path_id(req);
  auto db = app.db();
  require_deck(*db, deck);
  auto ids = deck_subtree(*db, deck);
  auto now = now_ms();
  // Marks and the review log stay; everything about scheduling returns to new.
  int n = db->run(
      "UPDATE card_progress SET state = 0, stability = 0, difficulty = 0, interval_days = 0, step "
      "= 0, "
      "reps = 0, lapses = 0, is_leech = 0, is_suspended = 0, buried_until = NULL, due = ?, "
      "last_reviewed = NULL, first_studied_at = NULL, updated_at = ? WHERE user_id = ? AND deck_id "
      "IN (" +
          id_list(ids) + ")",
      now, now, uid);
  return {{"status", "success"}, {"reset_cards", n}};
}

// Only "all" and "marked" are allowed. An empty or missing value reaches here as "" and gives 400.
std::string filter_of(const std::string& f) {
  if (f != "all" && f != "marked")
    throw ApiError(400, "Field 'filter_mode' must be 'all' or 'marked'.");
  return f;
}

json cram_get(const httplib::Request& req, App& app) {
  auto uid = current_user();
  if (!req.has_param("deck_id")) throw ApiError(400, "Query parameter 'deck_id' is required.");
  // The query value is wrapped in a JSON object so that json_id applies the same id validation as
  // it does for request bodies.
  auto deck = json_id(json{{"deck_id", req.get_param_value("deck_id")}}, "deck_id");
  auto filter = filter_of(req.has_param("filter") ? req.get_param_value("filter") : "all");
  auto db = app.db();
  auto st = db->prepare(
      "SELECT sort_mode, cursor_index, total_cards, card_ids_json, updated_at FROM cram_sessions "
      "WHERE user_id = ? AND deck_id = ? AND filter_mode = ?");
  st.bind_all(uid, deck, filter);
  // No saved session is a successful reply with a null session, not a 404. The deck's existence is
  // not checked here.
  if (!st.step()) return {{"status", "success"}, {"session", nullptr}};
  json ids = json::parse(st.text(3), nullptr, false);
  if (!ids.is_array()) ids = json::array();
  return {{"status", "success"},
          {"session",
           {{"deck_id", deck},
            {"filter_mode", filter},
            {"sort_mode", st.text(0)},
            {"cursor_index", st.i64(1)},
            {"total_cards", st.i64(2)},
            {"card_ids", ids},
            {"updated_at", iso8601(st.i64(4))}}}};
}

// The field is required, and it must be a JSON integer of 0 or more.
int64_t non_negative(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer() || it->get<int64_t>() < 0)
    throw ApiError(400, std::string("Field '") + key + "' must be a whole number of at least 0.");
  return it->get<int64_t>();
}

// Saves one cram session per user, deck and filter mode. A missing or non-string filter_mode gives
// 400. sort_mode defaults to "order" when it is absent, but a non-string value gives 400. card_ids
// is limited to 200000 entries, each a positive integer. cursor_index and total_cards are not
// checked against the length of the list.
json cram_save(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto body = body_json(req);
  auto deck = json_id(body, "deck_id");
  auto filter = filter_of(body.value("filter_mode", json("")).is_string()
                              ? body["filter_mode"].get<std::string>()
                              : "");
  std::string sort =
      body.value("sort_mode", json("order")).is_string() ? body.value("sort_mode", "order") : "";
  if (sort != "order" && sort != "shuffle" && sort != "hardest")
    throw ApiError(400, "Field 'sort_mode' must be 'order', 'shuffle' or 'hardest'.");
  auto cursor = non_negative(body, "cursor_index");
  auto total = non_negative(body, "total_cards");
  if (!body.contains("card_ids") || !body["card_ids"].is_array() ||
      body["card_ids"].size() > 200000)
    throw ApiError(400, "Field 'card_ids' must be a list of card ids.");
  for (auto& id : body["card_ids"])
    if (!id.is_number_integer() || id.get<int64_t>() <= 0)
      throw ApiError(400, "Field 'card_ids' must hold positive integer ids.");
  auto db = app.db();
  require_deck(*db, deck);
  auto now = now_ms();
  // On conflict created_at is left out of the SET list, so it keeps the time of the first save.
  db->run(
      "INSERT INTO cram_sessions (user_id, deck_id, filter_mode, sort_mode, cursor_index, "
      "total_cards, "
      "card_ids_json, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?) "
      "ON CONFLICT(user_id, deck_id, filter_mode) DO UPDATE SET sort_mode = excluded.sort_mode, "
      "cursor_index = excluded.cursor_index, total_cards = excluded.total_cards, "
      "card_ids_json = excluded.card_ids_json, updated_at = excluded.updated_at",
      uid, deck, filter, sort, cursor, total, body["card_ids"].dump(), now, now);
  return {{"status", "success"}};
}

// Reports deleted false when no session matched. The deck id is not looked up.
json cram_delete(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto body = body_json(req);
  auto deck = json_id(body, "deck_id");
  auto filter = filter_of(body.value("filter_mode", json("")).is_string()
                              ? body["filter_mode"].get<std::string>()
                              : "");
  auto db = app.db();
  int n = db->run("DELETE FROM cram_sessions WHERE user_id = ? AND deck_id = ? AND filter_mode = ?",
                  uid, deck, filter);
  return {{"status", "success"}, {"deleted", n > 0}};
}

// The message must contain at least one non-whitespace character and be at most 5000 bytes long.
// card_id and question_id are optional, and null counts as absent. Only card_id is checked against
// its table, giving 404 if the card does not exist.
json bug_report(const httplib::Request& req, App& app) {
  auto uid = current_user();
  auto body = body_json(req);
  auto msg = body.value("message", json()).is_string() ? body["message"].get<std::string>() : "";
  if (msg.find_first_not_of(" \t\r\n") == std::string::npos)
    throw ApiError(400, "Please describe the problem.");
  if (msg.size() > 5000) throw ApiError(400, "The report is too long (5000 characters at most).");
  std::optional<int64_t> card, question;
  if (body.contains("card_id") && !body["card_id"].is_null()) card = json_id(body, "card_id");
  if (body.contains("question_id") && !body["question_id"].is_null())
    question = json_id(body, "question_id");
  auto db = app.db();
  if (card && !db->scalar("SELECT 1 FROM cards WHERE id = ?", *card))
    throw ApiError(404, "Card not found.");
  db->run(
      "INSERT INTO bug_reports (user_id, card_id, question_id, message, created_at) VALUES "
      "(?,?,?,?,?)",
      uid, card, question, msg, now_ms());
  auto id = db->last_insert_id();
  app.log.write({{"event", "bug_report"}, {"report_id", id}, {"user", uid}});
  return {{"status", "success"}, {"report_id", id}};
}

}  // namespace

// The numeric path segment in the three deck routes is the id that path_id reads.
void register_study_routes(Routes& r) {
  r.get(R"(/api/mobile/study/fetch/(\d+)/)", study_fetch);
  r.get(R"(/api/mobile/deck/(\d+)/stats/)", stats);
  r.post(R"(/api/mobile/deck/(\d+)/reset/)", reset);
  r.get("/api/mobile/cram-session/", cram_get);
  r.post("/api/mobile/cram-session/save/", cram_save);
  r.post("/api/mobile/cram-session/delete/", cram_delete);
  r.post("/api/mobile/bug-report/", bug_report);
}

}  // namespace dz
