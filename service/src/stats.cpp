/*
 * Turns a user's review log, card progress and question-bank attempts into the JSON payloads for
 * dashboards and statistics pages. Helpers in the anonymous namespace bucket timestamps into chart
 * series, count events per date, forecast due cards, find never-correct questions and compute day
 * streaks, and the public functions combine them with direct queries. Time is epoch milliseconds
 * and days are UTC days of 86,400,000 ms, except where a caller's offset shifts calendar dates.
 * Each function takes a Db and a user id, runs its own queries and keeps no state between calls.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <set>

#include "content_store.hpp"

namespace dz {

namespace {
// One UTC day and one hour in milliseconds.
constexpr int64_t kDay = 86400000;
constexpr int64_t kHour = 3600000;

// Rounds to a number of decimal places, e.g. round_to(77.777, 1) scales to 777.77, rounds to 778
// and returns 77.8.
double round_to(double v, int digits) {
  double f = std::pow(10.0, digits);
  return std::round(v * f) / f;
}

// Breaks epoch milliseconds into UTC calendar fields; the sub-second part is dropped by the
// integer division.
std::tm utc_tm(int64_t ms) {
  time_t s = static_cast<time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Times of events (ms) into B equal buckets over the last D days, labelled from bucket starts.
json bucket_series(const std::vector<int64_t>& times, int64_t now, int days, int buckets,
                   const std::function<std::string(const std::tm&)>& label) {
  // Buckets are fractional widths, e.g. 180 days in 26 buckets gives about 6.92 days each, and
  // each label is formatted from that bucket's start time.
  int64_t start = now - days * kDay;
  double width = static_cast<double>(days * kDay) / buckets;
  std::vector<double> data(buckets, 0);
  std::vector<std::string> labels;
  for (int b = 0; b < buckets; b++)
    labels.push_back(label(utc_tm(start + static_cast<int64_t>(b * width))));
  for (auto t : times) {
    if (t < start || t > now) continue;
    // Index from the offset into the window. With 7 days in 7 buckets, an event 2.5 days after
    // start lands in bucket 2. The bound check keeps the index inside data.
    auto b = static_cast<int64_t>(std::floor((t - start) / width));
    if (b >= 0 && b < buckets) data[b]++;
  }
  return series(labels, data);
}

// Zero-pads to two digits, e.g. 7 becomes "07", for hour labels.
std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// The window length picks the label style. For 1 and 7 days the bucket count is fixed at 24 and 7
// whatever the caller passes.
json activity(const std::vector<int64_t>& t, int64_t now, int days, int buckets) {
  switch (days) {
    case 1:
      return bucket_series(t, now, 1, 24,
                           [](const std::tm& tm) { return two(tm.tm_hour) + ":00"; });
    case 7:
      return bucket_series(t, now, 7, 7,
                           [](const std::tm& tm) { return std::string(kWeekdays[tm.tm_wday]); });
    case 180:
      return bucket_series(t, now, 180, buckets, [](const std::tm& tm) {
        return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday);
      });
    case 365:
      return bucket_series(t, now, 365, buckets,
                           [](const std::tm& tm) { return std::string(kMonths[tm.tm_mon]); });
    default:
      return bucket_series(t, now, days, buckets, [](const std::tm& tm) {
        return std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday);
      });
  }
}

// deck_filter is raw SQL appended to the WHERE clause, such as the " AND deck_id IN (...)" built
// by deck_stats.
std::vector<int64_t> review_times(Db& db, int64_t uid, int64_t since,
                                  const std::string& deck_filter = "") {
  std::vector<int64_t> out;
  auto st = db.prepare("SELECT reviewed_at FROM review_log WHERE user_id = ? AND reviewed_at >= ?" +
                       deck_filter);
  st.bind_all(uid, since);
  while (st.step()) out.push_back(st.i64(0));
  return out;
}

// Events per calendar date; `offset` (ms east of UTC) puts the days on the caller's calendar.
json date_counts(Db& db, const std::string& sql, int64_t uid, int64_t since, int64_t offset) {
  json out = json::object();
  auto st = db.prepare(sql);
  st.bind_all(uid, since);
  while (st.step()) {
    // The offset is added before taking the date. For example, a review at 23:30 UTC with an
    // offset of 330 minutes counts on the next date.
    auto key = utc_date(st.i64(0) + offset);
    out[key] = out.value(key, 0) + 1;
  }
  return out;
}

json forecast(Db& db, int64_t uid, int64_t now, const std::string& deck_filter) {
  // Seven day slots starting at today's UTC midnight, with the first labelled "Today".
  int64_t today = utc_day_start(now);
  std::vector<double> data(7, 0);
  std::vector<std::string> labels;
  for (int i = 0; i < 7; i++) {
    auto tm = utc_tm(today + i * kDay);
    labels.push_back(
        i == 0 ? "Today" : std::string(kWeekdays[tm.tm_wday]) + " " + std::to_string(tm.tm_mday));
  }
  // Only studied, unsuspended cards due before the end of the sixth following day are read.
  auto st = db.prepare(
      "SELECT due FROM card_progress WHERE user_id = ? AND state > 0 AND is_suspended = 0 AND due "
      "< ?" +
      deck_filter);
  st.bind_all(uid, today + 7 * kDay);
  while (st.step()) {
    // Overdue cards give a zero or negative day and are clamped into the "Today" slot.
    int64_t d = std::max<int64_t>(0, (st.i64(0) - today) / kDay);
    if (d < 7) data[d]++;
  }
  return series(labels, data);
}

// The user's wrong-and-never-right questions per chapter.
std::map<int64_t, int64_t> graveyard_by_chapter(Db& db, int64_t uid) {
  std::map<int64_t, int64_t> out;
  // The inner query keeps questions whose best is_correct is 0, meaning every attempt was wrong.
  // MAX(chapter_id) picks one chapter per question, and the outer query counts those questions per
  // chapter.
  auto st = db.prepare(
      "SELECT chapter_id, COUNT(*) FROM (SELECT question_id, MAX(chapter_id) AS chapter_id FROM "
      "qbank_attempts "
      "WHERE user_id = ? GROUP BY question_id HAVING MAX(is_correct) = 0) GROUP BY chapter_id");
  st.bind_all(uid);
  while (st.step()) out[st.i64(0)] = st.i64(1);
  return out;
}

json bleeding_chapters(Db& db, int64_t uid) {
  auto g = graveyard_by_chapter(db, uid);
  std::vector<std::pair<int64_t, int64_t>> v(g.begin(), g.end());
  // Most never-correct questions first. std::sort leaves the order of equal counts unspecified.
  std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
  json out = json::array();
  for (auto& [ch, n] : v) {
    // At most ten chapters are returned.
    if (out.size() >= 10) break;
    auto st = db.prepare(
        "SELECT c.name, s.name FROM chapters c JOIN subjects s ON s.id = c.subject_id WHERE c.id = "
        "?");
    st.bind_all(ch);
    // A chapter that no longer joins to a subject is skipped and does not use up one of the ten
    // slots.
    if (!st.step()) continue;
    out.push_back(
        {{"id", ch}, {"name", st.text(0)}, {"subject_name", st.text(1)}, {"graveyard_count", n}});
  }
  return out;
}

// Accuracy per subject; paper questions count under their own subject.
std::vector<std::pair<std::string, double>> subject_accuracy(Db& db, int64_t uid) {
  std::vector<std::pair<std::string, double>> out;
  // A question's own subject text wins when non-empty; otherwise the chapter's subject name is
  // used. Attempts without a selected option are left out.
  auto st = db.prepare(
      "SELECT CASE WHEN q.subject <> '' THEN q.subject ELSE s.name END AS subj, "
      "SUM(a.is_correct), COUNT(*) FROM qbank_attempts a JOIN questions q ON q.id = a.question_id "
      "JOIN chapters c ON c.id = q.chapter_id JOIN subjects s ON s.id = c.subject_id "
      "WHERE a.user_id = ? AND a.selected_option IS NOT NULL GROUP BY subj ORDER BY subj");
  st.bind_all(uid);
  // Percentage to one decimal, e.g. 7 correct of 9 gives 77.8.
  while (st.step())
    out.emplace_back(st.text(0), st.i64(2) ? round_to(100.0 * st.i64(1) / st.i64(2), 1) : 0.0);
  return out;
}

DayStreak day_streak_of(Db& db, const std::string& sql, int64_t uid, int64_t now) {
  std::vector<int64_t> days;
  auto st = db.prepare(sql);
  st.bind_all(uid);
  while (st.step()) days.push_back(st.i64(0));
  // The day number today is now / kDay, the same integer UTC-day division the day queries use.
  return streak_from_days(days, now / kDay);
}

// Integer division turns timestamps into UTC day numbers. DISTINCT and ORDER BY give the unique
// ascending list that streak_from_days needs.
const char* kReviewDays =
    "SELECT DISTINCT reviewed_at / 86400000 FROM review_log WHERE user_id = ? ORDER BY 1";
const char* kAnswerDays =
    "SELECT DISTINCT created_at / 86400000 FROM qbank_attempts WHERE user_id = ? ORDER BY 1";

}  // namespace

json series(const std::vector<std::string>& labels, const std::vector<double>& data) {
  return {{"labels", labels}, {"data", data}};
}
json empty_series() { return {{"labels", json::array()}, {"data", json::array()}}; }

// Expects unique days in ascending order. A run grows only when a day follows the previous one by
// exactly one. For example, days {10,11,12,15,16} give longest 3 and a final run of 2.
DayStreak streak_from_days(const std::vector<int64_t>& days, int64_t today) {
  DayStreak s;
  int run = 0;
  int64_t prev = INT64_MIN;
  for (auto d : days) {
    run = (prev != INT64_MIN && d == prev + 1) ? run + 1 : 1;
    s.longest = std::max(s.longest, run);
    prev = d;
  }
  // The current streak survives until a whole UTC day passes without activity.
  if (!days.empty() && (days.back() == today || days.back() == today - 1)) s.current = run;
  // With the days above and today 17 or 16, current is 2. With today 18, current keeps its
  // default.
  return s;
}

DayStreak review_streak(Db& db, int64_t uid, int64_t now) {
  return day_streak_of(db, kReviewDays, uid, now);
}

// Returns JSON null when the user row does not exist. The streak and reviews_today count are
// computed fresh from the review log.
json user_profile(Db& db, int64_t uid) {
  auto st = db.prepare(
      "SELECT id, username, email, nickname, bio, desired_retention, fsrs_weights, is_superuser, "
      "exam_label, created_at, streak_freezes FROM users WHERE id = ?");
  st.bind_all(uid);
  if (!st.step()) return nullptr;
  auto now = now_ms();
  json weights = nullptr;
  if (!st.is_null(6)) {
    // Parses without throwing. Stored weights that are not valid JSON come out as null rather than
    // failing the profile.
    weights = json::parse(st.text(6), nullptr, false);
    if (weights.is_discarded()) weights = nullptr;
  }
  return {{"id", st.i64(0)},
          {"username", st.text(1)},
          {"email", st.text(2)},
          {"nickname", st.text(3)},
          {"bio", st.text(4)},
          {"desired_retention", st.f64(5)},
          {"fsrs_weights", weights},
          {"is_superuser", st.i64(7) != 0},
          {"exam_label", st.text(8)},
          {"date_joined", iso8601(st.i64(9))},
          {"streak_freezes", st.i64(10)},
          {"streak", review_streak(db, uid, now).current},
          {"reviews_today",
           db.scalar("SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ?", uid,
                     utc_day_start(now))
               .value_or(0)}};
}

// Computes per-deck due counts for the deck tree, each parent including its subtree and each
// figure capped by the deck's daily limits after what was already done today.
std::map<int64_t, DeckCounts> deck_counts(Db& db, int64_t uid, int64_t now) {
  // end is the last millisecond of the current UTC day.
  int64_t start = utc_day_start(now), end = start + kDay - 1;
  struct Node {
    std::optional<int64_t> parent;
    std::vector<int64_t> children;
    // Limits used when the user has no deck_settings row for the deck.
    int64_t new_limit = 20, review_limit = 9999;
    int64_t own_new = 0, own_learn = 0, own_review = 0, introduced = 0, reviewed = 0, cards = 0;
  };
  std::map<int64_t, Node> nodes;
  {
    auto st = db.prepare("SELECT id, parent_id FROM decks");
    while (st.step()) nodes[st.i64(0)].parent = st.opt_i64(1);
  }
  // Children are linked only when the parent deck exists. An orphan is treated as a root later.
  for (auto& [id, n] : nodes)
    if (n.parent && nodes.count(*n.parent)) nodes[*n.parent].children.push_back(id);
  {
    auto st = db.prepare(
        "SELECT deck_id, new_cards_per_day, max_reviews_per_day FROM deck_settings WHERE user_id = "
        "?");
    st.bind_all(uid);
    while (st.step())
      if (nodes.count(st.i64(0))) {
        nodes[st.i64(0)].new_limit = st.i64(1);
        nodes[st.i64(0)].review_limit = st.i64(2);
      }
  }
  // Runs one grouped count and stores each deck's value with setter. Rows for unknown decks are
  // ignored.
  auto grouped = [&](const std::string& sql, auto setter) {
    auto st = db.prepare(sql);
    // Every statement receives the same four parameters. Queries that do not need one mention it
    // as a tautology such as "?3 = ?3" so each numbered parameter exists.
    st.bind_all(uid, now, start, end);
    while (st.step())
      if (nodes.count(st.i64(0))) setter(nodes[st.i64(0)], st.i64(1));
  };
  const std::string not_buried = "(p.buried_until IS NULL OR p.buried_until <= ?2)";
  // ?1 user, ?2 now, ?3 start of the UTC day, ?4 its end. Groups = cloze notes count once.
  grouped(
      "SELECT c.deck_id, COUNT(DISTINCT COALESCE(c.parent_card_id, c.id)) FROM cards c "
      "LEFT JOIN card_progress p ON p.user_id = ?1 AND p.card_id = c.id "
      "WHERE COALESCE(p.state, 0) = 0 AND COALESCE(p.is_suspended, 0) = 0 AND " +
          not_buried +
          " AND (c.parent_card_id IS NULL OR NOT EXISTS (SELECT 1 FROM cards c2 JOIN card_progress "
          "p2 "
          "ON p2.user_id = ?1 AND p2.card_id = c2.id WHERE c2.parent_card_id = c.parent_card_id "
          "AND c2.id <> c.id "
          "AND p2.is_suspended = 0 AND (p2.first_studied_at >= ?3 OR (p2.state IN (1,2,3) AND "
          "p2.due <= ?4 "
          "AND (p2.buried_until IS NULL OR p2.buried_until <= ?2))))) GROUP BY c.deck_id",
      [](Node& n, int64_t v) { n.own_new = v; });
  // Learning and relearning cards (states 1 and 3) due by the end of today. A cloze group counts
  // once per deck.
  grouped(
      "SELECT c.deck_id, COUNT(DISTINCT COALESCE(c.parent_card_id, c.id)) FROM card_progress p "
      "JOIN cards c ON c.id = p.card_id WHERE p.user_id = ?1 AND p.state IN (1,3) AND p.due <= ?4 "
      "AND p.is_suspended = 0 AND " +
          not_buried + " AND ?3 = ?3 GROUP BY c.deck_id",
      [](Node& n, int64_t v) { n.own_learn = v; });
  // Review-state cards due by the end of today.
  grouped(
      "SELECT c.deck_id, COUNT(DISTINCT COALESCE(c.parent_card_id, c.id)) FROM card_progress p "
      "JOIN cards c ON c.id = p.card_id WHERE p.user_id = ?1 AND p.state = 2 AND p.due <= ?4 "
      "AND p.is_suspended = 0 AND " +
          not_buried + " AND ?3 = ?3 GROUP BY c.deck_id",
      [](Node& n, int64_t v) { n.own_review = v; });
  // Cards first studied today, used to use up the new-card limit.
  grouped(
      "SELECT c.deck_id, COUNT(DISTINCT COALESCE(c.parent_card_id, c.id)) FROM card_progress p "
      "JOIN cards c ON c.id = p.card_id WHERE p.user_id = ?1 AND p.first_studied_at >= ?3 "
      "AND p.is_suspended = 0 AND ?2 = ?2 AND ?4 = ?4 GROUP BY c.deck_id",
      [](Node& n, int64_t v) { n.introduced = v; });
  // Studied cards reviewed today, used to use up the review limit.
  grouped(
      "SELECT c.deck_id, COUNT(DISTINCT COALESCE(c.parent_card_id, c.id)) FROM card_progress p "
      "JOIN cards c ON c.id = p.card_id WHERE p.user_id = ?1 AND p.last_reviewed >= ?3 AND p.state "
      "<> 0 "
      "AND p.is_suspended = 0 AND ?2 = ?2 AND ?4 = ?4 GROUP BY c.deck_id",
      [](Node& n, int64_t v) { n.reviewed = v; });
  // Total cards per deck for every user. The tautologies only satisfy the four bound parameters.
  grouped(
      "SELECT deck_id, COUNT(*) FROM cards WHERE ?1 = ?1 AND ?2 = ?2 AND ?3 = ?3 AND ?4 = ?4 GROUP "
      "BY deck_id",
      [](Node& n, int64_t v) { n.cards = v; });

  std::map<int64_t, DeckCounts> out;
  struct Sub {
    int64_t introduced, reviewed;
  };
  // Post-order walk: each child is finished and stored in out before the parent sums it. It
  // returns today's introduced and reviewed totals for the subtree.
  std::function<Sub(int64_t)> walk = [&](int64_t id) -> Sub {
    auto& n = nodes[id];
    DeckCounts c;
    Sub sub{n.introduced, n.reviewed};
    int64_t new_sum = n.own_new, review_sum = n.own_review;
    c.learn = n.own_learn;
    c.total_cards = n.cards;
    for (auto ch : n.children) {
      auto s = walk(ch);
      sub.introduced += s.introduced;
      sub.reviewed += s.reviewed;
      new_sum += out[ch].new_count;
      review_sum += out[ch].review;
      c.learn += out[ch].learn;
      c.total_cards += out[ch].total_cards;
    }
    // A parent's cap is applied on top of children that are already capped. For example, with
    // limit 20, own 5, child 30 and 8 introduced in the subtree, the result is min(35, 12) = 12.
    // Learning cards have no cap.
    c.new_count = std::min(new_sum, std::max<int64_t>(0, n.new_limit - sub.introduced));
    c.review = std::min(review_sum, std::max<int64_t>(0, n.review_limit - sub.reviewed));
    out[id] = c;
    return sub;
  };
  // Roots are decks without a parent or whose parent row is missing, so every deck is reached
  // once.
  for (auto& [id, n] : nodes)
    if (!n.parent || !nodes.count(*n.parent)) walk(id);
  return out;
}

// Lists what the user has hidden (decks, banks, subjects and chapters) with content totals, under
// the "suspended_*" keys.
json hibernaculum(Db& db, int64_t uid) {
  json decks = json::array(), banks = json::array(), subjects = json::array(),
       chapters = json::array();
  {
    auto st = db.prepare(
        "SELECT d.id, d.title FROM deck_settings s JOIN decks d ON d.id = s.deck_id "
        "WHERE s.user_id = ? AND s.is_hidden = 1 ORDER BY d.title");
    st.bind_all(uid);
    while (st.step()) {
      // A hidden deck's card total covers its whole subtree.
      auto ids = deck_subtree(db, st.i64(0));
      auto total = db.scalar("SELECT COUNT(*) FROM cards WHERE deck_id IN (" + id_list(ids) + ")")
                       .value_or(0);
      decks.push_back({{"id", st.i64(0)}, {"title", st.text(1)}, {"total_cards", total}});
    }
  }
  {
    auto st = db.prepare(
        "SELECT b.id, b.name, (SELECT COUNT(*) FROM questions q JOIN chapters c ON c.id = "
        "q.chapter_id "
        "JOIN subjects s ON s.id = c.subject_id WHERE s.bank_id = b.id) FROM hidden_items h "
        "JOIN banks b ON b.id = h.item_id WHERE h.user_id = ? AND h.kind = 'bank' ORDER BY b.name");
    st.bind_all(uid);
    while (st.step())
      banks.push_back({{"id", st.i64(0)}, {"name", st.text(1)}, {"total_questions", st.i64(2)}});
  }
  {
    auto st = db.prepare(
        "SELECT s.id, s.name, b.name, (SELECT COUNT(*) FROM questions q JOIN chapters c ON c.id = "
        "q.chapter_id "
        "WHERE c.subject_id = s.id) FROM hidden_items h JOIN subjects s ON s.id = h.item_id "
        "JOIN banks b ON b.id = s.bank_id WHERE h.user_id = ? AND h.kind = 'subject' ORDER BY "
        "s.name");
    st.bind_all(uid);
    while (st.step())
      subjects.push_back({{"id", st.i64(0)},
                          {"name", st.text(1)},
                          {"bank_name", st.text(2)},
                          {"total_questions", st.i64(3)}});
  }
  {
    auto st = db.prepare(
        "SELECT c.id, c.name, s.name, b.name, (SELECT COUNT(*) FROM questions q WHERE q.chapter_id "
        "= c.id) "
        "FROM hidden_items h JOIN chapters c ON c.id = h.item_id JOIN subjects s ON s.id = "
        "c.subject_id "
        "JOIN banks b ON b.id = s.bank_id WHERE h.user_id = ? AND h.kind = 'chapter' ORDER BY "
        "c.name");
    st.bind_all(uid);
    while (st.step())
      chapters.push_back({{"id", st.i64(0)},
                          {"name", st.text(1)},
                          {"subject_name", st.text(2)},
                          {"bank_name", st.text(3)},
                          {"total_questions", st.i64(4)}});
  }
  return {{"suspended_decks", decks},
          {"suspended_qbanks", banks},
          {"suspended_subjects", subjects},
          {"suspended_chapters", chapters}};
}

// Statistics for one deck and its subdecks. Every query is narrowed by the same IN list of subtree
// ids.
json deck_stats(Db& db, int64_t uid, int64_t deck_id, int64_t now) {
  auto ids = deck_subtree(db, deck_id);
  auto in = " AND deck_id IN (" + id_list(ids) + ")";
  // The last millisecond of today. Learn and review counts include cards due at any time today.
  int64_t end = utc_day_start(now) + kDay - 1;
  int64_t month_ago = now - 30 * kDay;
  auto total30 =
      db.scalar("SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ?" + in, uid,
                month_ago)
          .value_or(0);
  auto passed30 =
      db.scalar(
            "SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ? AND grade > 1" +
                in,
            uid, month_ago)
          .value_or(0);
  double avg_stab = 0;
  {
    auto st =
        db.prepare("SELECT AVG(stability) FROM card_progress WHERE user_id = ? AND state > 0" + in);
    st.bind_all(uid);
    if (st.step() && !st.is_null(0)) avg_stab = round_to(st.f64(0), 2);
  }
  // "1=1" lets the deck filter, which starts with AND, be appended unchanged.
  int64_t n_cards = db.scalar("SELECT COUNT(*) FROM cards WHERE 1=1" + in).value_or(0);
  int64_t learning = 0, young = 0, mature = 0, studied = 0, c_new_susp = 0, c_learn = 0,
          c_review = 0;
  {
    auto st = db.prepare(
        "SELECT state, interval_days, is_suspended, due FROM card_progress WHERE user_id = ?" + in);
    st.bind_all(uid);
    while (st.step()) {
      int s = static_cast<int>(st.i64(0));
      bool susp = st.i64(2) != 0;
      // Unstudied rows only matter when suspended, since they are taken out of the new count.
      if (s == 0) {
        if (susp) c_new_susp++;
        continue;
      }
      studied++;
      // States 1 and 3 count as learning. Any other studied state splits into young or mature at
      // an interval of 21 days.
      if (s == 1 || s == 3) {
        learning++;
        if (!susp && st.i64(3) <= end) c_learn++;
      } else {
        (st.i64(1) >= 21 ? mature : young)++;
        if (!susp && st.i64(3) <= end) c_review++;
      }
    }
  }
  // Cards without a progress row count as unseen together with state-0 rows.
  auto unseen = n_cards - studied;
  auto times = review_times(db, uid, now - 30 * kDay, in);
  // A review with grade above 1 counts as passed. For example, 45 passes of 50 reviews gives a
  // retention rate of 90.0.
  return {{"retention_rate", total30 ? round_to(100.0 * passed30 / total30, 1) : 0.0},
          {"avg_stability", avg_stab},
          {"total_reviews", total30},
          {"counts",
           {{"new", std::max<int64_t>(0, unseen - c_new_susp)},
            {"learn", c_learn},
            {"review", c_review}}},
          {"maturity_data", {unseen, learning, young, mature}},
          {"forecast", forecast(db, uid, now, in)},
          {"activity",
           {{"day", activity(times, now, 1, 24)},
            {"week", activity(times, now, 7, 7)},
            {"month", activity(times, now, 30, 30)}}}};
}

// Clamps a minute offset to ±14 hours and converts it to milliseconds, e.g. 330 gives 19,800,000
// and 2000 is clamped to 840, giving 50,400,000.
int64_t utc_offset_ms(int64_t minutes) {
  constexpr int64_t kMaxMinutes = 14 * 60;
  return std::clamp<int64_t>(minutes, -kMaxMinutes, kMaxMinutes) * 60000;
}

// Assembles the main dashboard: due pulse, pace, charts, question-bank figures, subject accuracy,
// struggling chapters, hidden items and profile.
json dashboard_payload(Db& db, int64_t uid, int64_t now, int64_t utc_offset) {
  int64_t today = utc_day_start(now);
  auto counts = deck_counts(db, uid, now);
  std::set<int64_t> hidden;
  {
    auto st = db.prepare("SELECT deck_id FROM deck_settings WHERE user_id = ? AND is_hidden = 1");
    st.bind_all(uid);
    while (st.step()) hidden.insert(st.i64(0));
  }
  int64_t new_due = 0, learn_due = 0, review_due = 0;
  {
    // Only top-level decks are summed, since deck_counts already folds each subtree into its root.
    // Hidden roots are skipped.
    auto st = db.prepare("SELECT id FROM decks WHERE parent_id IS NULL");
    while (st.step()) {
      auto id = st.i64(0);
      if (hidden.count(id)) continue;
      new_due += counts[id].new_count;
      learn_due += counts[id].learn;
      review_due += counts[id].review;
    }
  }
  // Runs a scalar query with uid as the first parameter followed by any extra arguments. A missing
  // result becomes 0.
  auto q = [&](const std::string& sql, auto... a) { return db.scalar(sql, uid, a...).value_or(0); };
  auto total_reviews = q("SELECT COUNT(*) FROM review_log WHERE user_id = ?");
  auto reviews_today =
      q("SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ?", today);
  auto r30 =
      q("SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ?", now - 30 * kDay);
  auto p30 =
      q("SELECT COUNT(*) FROM review_log WHERE user_id = ? AND reviewed_at >= ? AND grade > 1",
        now - 30 * kDay);
  double avg_stab = 0;
  {
    auto st =
        db.prepare("SELECT AVG(stability) FROM card_progress WHERE user_id = ? AND state > 0");
    st.bind_all(uid);
    if (st.step() && !st.is_null(0)) avg_stab = round_to(st.f64(0), 2);
  }
  auto streak = review_streak(db, uid, now);

  // Pace from the review log's front and back seconds.
  double total_s = 0, week_s = 0, month_s = 0, front = 0, back = 0;
  int64_t n = 0;
  {
    auto st = db.prepare(
        "SELECT front_seconds, back_seconds, reviewed_at FROM review_log WHERE user_id = ?");
    st.bind_all(uid);
    while (st.step()) {
      double f = st.f64(0), b = st.f64(1);
      n++;
      front += f;
      back += b;
      total_s += f + b;
      if (st.i64(2) >= now - 7 * kDay) week_s += f + b;
      if (st.i64(2) >= now - 30 * kDay) month_s += f + b;
    }
  }
  double total_h = total_s / 3600;
  // Cards per hour over all review time. For example, 120 reviews taking 1800 s is 0.5 h, which
  // gives 240.
  json pace = {{"flashcards_per_hour", total_h > 0 ? std::round(n / total_h) : 0},
               {"total_hours", round_to(total_h, 1)},
               {"week_hours", round_to(week_s / 3600, 1)},
               {"month_hours", round_to(month_s / 3600, 1)},
               {"avg_front_seconds", n ? round_to(front / n, 1) : 0},
               {"avg_back_seconds", n ? round_to(back / n, 1) : 0},
               {"avg_seconds_per_card", n ? round_to((front + back) / n, 1) : 0}};

  // One year of review times feeds every activity window, and each call trims them to its own
  // range.
  auto times = review_times(db, uid, now - 365 * kDay);
  json charts = {
      {"heatmap_data",
       date_counts(db, "SELECT reviewed_at FROM review_log WHERE user_id = ? AND reviewed_at >= ?",
                   uid, now - 365 * kDay, utc_offset)},
      {"activity_day", activity(times, now, 1, 24)},
      {"activity_week", activity(times, now, 7, 7)},
      {"activity_month", activity(times, now, 30, 30)},
      {"activity_90d", activity(times, now, 90, 90)},
      {"activity_180d", activity(times, now, 180, 26)},
      {"activity_365d", activity(times, now, 365, 52)},
      {"forecast", forecast(db, uid, now, "")},
      {"qbank_heatmap_data",
       date_counts(db,
                   "SELECT created_at FROM qbank_attempts WHERE user_id = ? AND created_at >= ?",
                   uid, now - 365 * kDay, utc_offset)}};

  // Question bank.
  auto answered =
      q("SELECT COUNT(DISTINCT question_id) FROM qbank_attempts WHERE user_id = ? AND "
        "selected_option IS NOT NULL");
  auto answers_today =
      q("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ? AND created_at >= ?", today);
  auto with_sel =
      q("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ? AND selected_option IS NOT NULL");
  auto correct = q("SELECT COUNT(*) FROM qbank_attempts WHERE user_id = ? AND is_correct = 1");
  auto target = q("SELECT COALESCE(SUM(daily_target), 0) FROM chapter_targets WHERE user_id = ?");
  int64_t graveyard = 0;
  for (auto& [ch, c] : graveyard_by_chapter(db, uid)) graveyard += c;
  // Question streak over UTC days with any attempt, using the same streak rule as reviews.
  auto qstreak = day_streak_of(db, kAnswerDays, uid, now);
  double q_secs = 0, q_week = 0;
  int64_t q_n = 0, q_week_n = 0;
  {
    auto st =
        db.prepare("SELECT time_spent_seconds, created_at FROM qbank_attempts WHERE user_id = ?");
    st.bind_all(uid);
    while (st.step()) {
      q_n++;
      q_secs += st.f64(0);
      if (st.i64(1) >= now - 7 * kDay) {
        q_week += st.f64(0);
        q_week_n++;
      }
    }
  }
  json subject_heat = json::array();
  for (auto& [name, acc] : subject_accuracy(db, uid))
    subject_heat.push_back({{"question__chapter__subject__name", name}, {"accuracy", acc}});

  // Fallback used when meta has no latest_desktop_version row.
  std::string latest = "18.22.242";
  {
    auto st = db.prepare("SELECT value FROM meta WHERE key = 'latest_desktop_version'");
    if (st.step()) latest = st.text(0);
  }
  return {{"latest_desktop_version", latest},
          {"pulse",
           {{"new_due", new_due},
            {"learn_due", learn_due},
            {"review_due", review_due},
            {"reviews_today", reviews_today},
            {"total_reviews", total_reviews},
            {"streak", streak.current},
            {"longest_streak", streak.longest},
            {"streak_freezes", q("SELECT streak_freezes FROM users WHERE id = ?")},
            {"retention_rate", r30 ? round_to(100.0 * p30 / r30, 1) : 0.0},
            {"avg_stability", avg_stab},
            {"mature_count", q("SELECT COUNT(*) FROM card_progress WHERE user_id = ? AND state = 2 "
                               "AND interval_days >= 21")},
            {"added_today",
             q("SELECT COUNT(*) FROM card_progress WHERE user_id = ? AND first_studied_at >= ?",
               today)},
            {"total_cards", db.scalar("SELECT COUNT(*) FROM cards").value_or(0)}}},
          {"active_seasons", json::array()},
          {"pace", pace},
          {"ghost_reviews", 0},
          {"charts", charts},
          {"qbank",
           {{"questions_answered", answered},
            {"answers_today", answers_today},
            {"arena_target", target},
            {"streak", qstreak.current},
            {"longest_streak", qstreak.longest},
            {"accuracy", with_sel ? round_to(100.0 * correct / with_sel, 1) : 0.0},
            {"graveyard_count", graveyard}}},
          {"qbank_pace",
           {{"total_hours", round_to(q_secs / 3600, 1)},
            {"avg_seconds_per_question", q_n ? round_to(q_secs / q_n, 1) : 0},
            {"avg_seconds_per_card", q_n ? round_to(q_secs / q_n, 1) : 0},
            {"week_questions", q_week_n},
            {"week_hours", round_to(q_week / 3600, 1)}}},
          {"subject_heat", subject_heat},
          {"bleeding_chapters", bleeding_chapters(db, uid)},
          {"hibernaculum", hibernaculum(db, uid)},
          {"user", user_profile(db, uid)}};
}

// Card state and stability distributions plus 14-day study minutes and 30-day new cards, as
// per-day UTC series.
json pulse_analytics(Db& db, int64_t uid, int64_t now) {
  int64_t total = db.scalar("SELECT COUNT(*) FROM cards").value_or(0);
  int64_t learning = 0, review = 0, suspended = 0, studied = 0;
  // Upper bounds in days, tested in order. A stability of 10 falls in "1-4w" because it is not
  // under 1 or 7 but is under 28.
  std::vector<std::pair<std::string, double>> buckets = {
      {"<1d", 1}, {"1-7d", 7}, {"1-4w", 28}, {"1-3m", 90}, {"3-6m", 180}, {"6m+", 1e18}};
  json stab = json::object();
  std::vector<int64_t> stab_counts(buckets.size(), 0);
  {
    auto st =
        db.prepare("SELECT state, is_suspended, stability FROM card_progress WHERE user_id = ?");
    st.bind_all(uid);
    while (st.step()) {
      int s = static_cast<int>(st.i64(0));
      if (st.i64(1)) suspended++;
      if (s == 0) continue;
      studied++;
      // Suspended cards are counted whatever their state. Among unsuspended studied cards, any
      // state other than 2 counts as learning.
      if (!st.i64(1)) (s == 2 ? review : learning)++;
      for (size_t i = 0; i < buckets.size(); i++)
        if (st.f64(2) < buckets[i].second) {
          stab_counts[i]++;
          break;
        }
    }
  }
  for (size_t i = 0; i < buckets.size(); i++) stab[buckets[i].first] = stab_counts[i];
  // A card is new when it has no progress row, or only one in state 0 that is not suspended.
  int64_t new_cards =
      db.scalar(
            "SELECT COUNT(*) FROM cards c WHERE NOT EXISTS (SELECT 1 FROM card_progress p WHERE "
            "p.user_id = ? AND p.card_id = c.id AND (p.state > 0 OR p.is_suspended = 1))",
            uid)
          .value_or(0);
  int64_t today = utc_day_start(now);
  std::vector<std::string> l14, l30;
  std::vector<double> d14(14, 0), d30(30, 0);
  // Fourteen daily labels from 13 days ago up to today, oldest first.
  for (int i = 13; i >= 0; i--) l14.push_back(utc_date(today - i * kDay).substr(5));
  for (int i = 29; i >= 0; i--) l30.push_back(utc_date(today - i * kDay).substr(5));
  {
    auto st = db.prepare(
        "SELECT reviewed_at, front_seconds + back_seconds FROM review_log WHERE user_id = ? AND "
        "reviewed_at >= ?");
    st.bind_all(uid, today - 13 * kDay);
    while (st.step()) d14[13 - (today - utc_day_start(st.i64(0))) / kDay] += st.f64(1) / 60;
    for (auto& v : d14) v = round_to(v, 1);
  }
  {
    auto st = db.prepare(
        "SELECT first_studied_at FROM card_progress WHERE user_id = ? AND first_studied_at >= ?");
    // The query bound keeps each index between 0 and 29: a card first studied today lands at 29,
    // one 29 days ago at 0.
    st.bind_all(uid, today - 29 * kDay);
    while (st.step()) d30[29 - (today - utc_day_start(st.i64(0))) / kDay]++;
  }
  (void)total;
  return {{"data",
           {{"state_dist",
             {{"New", new_cards},
              {"Learning", learning},
              {"Review", review},
              {"Suspended", suspended}}},
            {"stability_dist", stab},
            {"study_time_14d", series(l14, d14)},
            {"new_cards_30d", series(l30, d30)}}}};
}

// Question-bank analytics: 30 days of daily answer counts, struggling chapters, a year of per-date
// counts on the caller's calendar, and subject accuracy.
json qbank_analytics(Db& db, int64_t uid, int64_t now, int64_t utc_offset) {
  int64_t today = utc_day_start(now);
  std::vector<std::string> labels;
  std::vector<double> data(30, 0);
  for (int i = 29; i >= 0; i--) labels.push_back(utc_date(today - i * kDay).substr(5));
  {
    auto st =
        db.prepare("SELECT created_at FROM qbank_attempts WHERE user_id = ? AND created_at >= ?");
    // Same indexing as pulse_analytics: an attempt today is slot 29 and one 29 days ago is slot 0.
    st.bind_all(uid, today - 29 * kDay);
    while (st.step()) data[29 - (today - utc_day_start(st.i64(0))) / kDay]++;
  }
  std::vector<std::string> subj;
  std::vector<double> acc;
  for (auto& [name, a] : subject_accuracy(db, uid)) {
    subj.push_back(name);
    acc.push_back(a);
  }
  return {{"data",
           {{"daily_answers_30d", series(labels, data)},
            {"bleeding_chapters", bleeding_chapters(db, uid)},
            {"qbank_heatmap_data",
             date_counts(
                 db, "SELECT created_at FROM qbank_attempts WHERE user_id = ? AND created_at >= ?",
                 uid, now - 365 * kDay, utc_offset)},
            {"subj_accuracy", series(subj, acc)}}}};
}

}  // namespace dz
