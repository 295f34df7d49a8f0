// Superuser card editing. Every handler checks the role itself; the token alone is not enough.
#include "content_store.hpp"
#include "routes/routes.hpp"

namespace dz {

namespace {

// Upper bound in bytes for any single HTML field.
constexpr size_t kMaxHtml = 100000;

std::string html_field(const json& body, const char* key, bool required) {
  auto it = body.find(key);
  // Absent and null are treated alike: an error when required, otherwise empty text.
  if (it == body.end() || it->is_null()) {
    if (required) throw ApiError(400, std::string("Field '") + key + "' is required.");
    return {};
  }
  if (!it->is_string()) throw ApiError(400, std::string("Field '") + key + "' must be text.");
  if (it->get<std::string>().size() > kMaxHtml)
    throw ApiError(400, std::string("Field '") + key + "' is too long.");
  return it->get<std::string>();
}

json card_json(Db& db, int64_t id) {
  auto st = db.prepare(
      "SELECT c.id, c.deck_id, c.front, c.back, c.parent_card_id, c.card_order, d.title "
      "FROM cards c JOIN decks d ON d.id = c.deck_id WHERE c.id = ?");
  st.bind_all(id);
  if (!st.step()) throw ApiError(404, "Card not found.");
  // Front and back appear under two names each, and deck_path carries the same title as
  // deck_title.
  return {{"id", st.i64(0)},
          {"deck_id", st.i64(1)},
          {"front_html", st.text(2)},
          {"back_html", st.text(3)},
          {"front", st.text(2)},
          {"back", st.text(3)},
          {"parent_card_id", st.value(4)},
          {"order", st.i64(5)},
          {"deck_title", st.text(6)},
          {"deck_path", st.text(6)}};
}

json get_card(const httplib::Request& req, App& app) {
  require_superuser();
  auto db = app.db();
  return {{"card", card_json(*db, path_id(req))}};
}

json put_card(const httplib::Request& req, App& app) {
  require_superuser();
  auto id = path_id(req);
  auto body = body_json(req);
  // Presence is checked with contains, so a field sent as null still counts as sent and sets that
  // side to empty text.
  bool has_front = body.contains("front_html"), has_back = body.contains("back_html");
  if (!has_front && !has_back)
    throw ApiError(400, "Nothing to change: send 'front_html' and/or 'back_html'.");
  auto front = html_field(body, "front_html", false), back = html_field(body, "back_html", false);
  auto db = app.db();
  return db->transaction([&] {
    // Reading inside the transaction gives 404 for a missing card and supplies the unchanged side
    // from the stored row.
    auto card = card_json(*db, id);
    db->run("UPDATE cards SET front = ?, back = ?, updated_at = ? WHERE id = ?",
            has_front ? front : card["front"].get<std::string>(),
            has_back ? back : card["back"].get<std::string>(), now_ms(), id);
    // The deck version is bumped in the same transaction as the content change, so both commit or
    // neither does.
    bump_deck_version(*db, card["deck_id"].get<int64_t>());
    return json{{"status", "success"}, {"card", card_json(*db, id)}};
  });
}

json delete_card(const httplib::Request& req, App& app) {
  require_superuser();
  auto id = path_id(req);
  auto db = app.db();
  return db->transaction([&] {
    // The deck id is read before deleting, since the row is gone afterwards.
    auto deck = card_json(*db, id)["deck_id"].get<int64_t>();
    db->run("DELETE FROM cards WHERE id = ?", id);
    bump_deck_version(*db, deck);
    return json{{"status", "success"}, {"deleted", id}};
  });
}

json inject(const httplib::Request& req, App& app) {
  require_superuser();
  auto body = body_json(req);
  auto deck = json_id(body, "deck_id");
  if (!body.contains("cards") || !body["cards"].is_array() || body["cards"].empty())
    throw ApiError(400, "Field 'cards' must be a non-empty list of {front, back}.");
  // The cap is checked before any field is validated or stored.
  if (body["cards"].size() > 500) throw ApiError(400, "At most 500 cards per request.");
  std::vector<std::pair<std::string, std::string>> cards;
  for (size_t i = 0; i < body["cards"].size(); i++) {
    auto& c = body["cards"][i];
    if (!c.is_object())
      throw ApiError(400, "Card " + std::to_string(i + 1) + " must be an object.");
    auto front = html_field(c, "front", true), back = html_field(c, "back", false);
    // A front of only whitespace is refused, while back may be empty.
    if (front.find_first_not_of(" \t\r\n") == std::string::npos)
      throw ApiError(400, "Card " + std::to_string(i + 1) + " has an empty front.");
    cards.emplace_back(front, back);
  }
  auto db = app.db();
  return db->transaction([&] {
    // Existence is checked inside the transaction, so a missing deck gives 404 before any insert.
    if (!db->scalar("SELECT 1 FROM decks WHERE id = ?", deck))
      throw ApiError(404, "Deck not found.");
    // New cards follow the highest existing order: with orders 0 to 4 present the first new card
    // gets 5, and an empty deck starts at 0.
    int order = static_cast<int>(
        db->scalar("SELECT COALESCE(MAX(card_order), -1) + 1 FROM cards WHERE deck_id = ?", deck)
            .value_or(0));
    json ids = json::array();
    // All inserts share one transaction, so a failure part way leaves none of them.
    for (auto& [f, b] : cards) ids.push_back(insert_card(*db, deck, f, b, order++));
    bump_deck_version(*db, deck);
    return json{{"status", "success"}, {"created", ids.size()}, {"card_ids", ids}};
  });
}

}  // namespace

void register_admin_routes(Routes& r) {
  // The (\d+) group is capture 1, which path_id reads by default.
  r.get(R"(/api/mobile/admin/card/(\d+)/)", get_card);
  r.put(R"(/api/mobile/admin/card/(\d+)/)", put_card);
  r.del(R"(/api/mobile/admin/card/(\d+)/)", delete_card);
  r.post("/api/mobile/admin/cards/inject/", inject);
}

}  // namespace dz
