#pragma once
// The delta: one answer with everything a device lacks, and its entity tag.
#include <map>
#include <optional>
#include <string>

#include "app.hpp"

namespace dz::sync {

struct ClientDeck {
  int64_t total_cards = 0, new_count = 0, learn = 0, review = 0;
};

struct DeltaRequest {
  std::map<int64_t, ClientDeck> client_decks;
  std::map<int64_t, int64_t> client_chapters;  // chapter -> questions attempted locally
  bool is_bootstrap = false;
  json propolis_updates = json::array();
  json flagged_updates = json::array();
  int64_t last_revlog_id = 0;
  int64_t last_attempt_id = 0;
  std::map<int64_t, std::string> client_card_etags;
  std::optional<int64_t> since;  // change sequence from last_progress_sync_time
  int64_t utc_offset_ms = 0;     // the device's calendar, for the dashboard's heatmaps
};

// 400 for a request whose shape is wrong; single bad update items are left to apply_updates.
DeltaRequest parse_delta_request(const json& body);

struct DeltaContext {
  Db& db;
  int64_t user_id;
  int64_t token_id;
  int64_t now;
};

// Mistake-record and flag updates sent with the request; answers the items not applied.
json apply_updates(const DeltaContext& c, const DeltaRequest& r);

struct DeltaAnswer {
  json body;                    // without server_sync_time
  std::string text;             // the answer as sent
  std::string etag;             // quoted, over everything but server_sync_time
  int64_t newest_reset_id = 0;  // chapter resets this answer tells the device about
};
// `rejected`: the update items apply_updates could not use, reported in the answer.
DeltaAnswer build_delta(const DeltaContext& c, const DeltaRequest& r, const json& rejected);

// After a full answer went out: the device has been told of resets up to `reset_id`.
void remember_delivery(Db& db, int64_t token_id, int64_t reset_id, int64_t now);

bool etag_matches(const std::string& if_none_match, const std::string& etag);

}  // namespace dz::sync
