#pragma once
// Figures computed from stored data, shared by several route files.
#include <map>

#include "app.hpp"

namespace dz {

json user_profile(Db& db, int64_t user_id);

struct DayStreak {
  int current = 0;
  int longest = 0;
};
// Streak over UTC days with activity (a day count list, ascending day numbers).
DayStreak streak_from_days(const std::vector<int64_t>& days, int64_t today);
DayStreak review_streak(Db& db, int64_t user_id, int64_t now);

struct DeckCounts {
  int64_t new_count = 0, learn = 0, review = 0, total_cards = 0;
};
// Today's work per deck (the deck with its sub-decks), after the user's daily limits.
std::map<int64_t, DeckCounts> deck_counts(Db& db, int64_t user_id, int64_t now);

json series(const std::vector<std::string>& labels, const std::vector<double>& data);
json empty_series();

json deck_stats(Db& db, int64_t user_id, int64_t deck_id, int64_t now);
// `utc_offset` (ms east of UTC) keys the heatmaps on the caller's calendar days.
json dashboard_payload(Db& db, int64_t user_id, int64_t now, int64_t utc_offset = 0);
json hibernaculum(Db& db, int64_t user_id);
json pulse_analytics(Db& db, int64_t user_id, int64_t now);
json qbank_analytics(Db& db, int64_t user_id, int64_t now, int64_t utc_offset = 0);
// A client's "utc_offset" (minutes east of UTC) in ms, clamped to real time zones; 0 when absent.
int64_t utc_offset_ms(int64_t minutes);

}  // namespace dz
