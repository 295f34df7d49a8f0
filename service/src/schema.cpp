// Service schema. Migrations are append-only; PRAGMA user_version records how many ran.
// Times are integer milliseconds since the epoch (UTC); booleans are 0/1.
#include "db.hpp"
#include "sync/sync_schema.hpp"

namespace dz {

namespace {

// Entry i holds migration i + 1. migrate runs kMigrations[v] for each v from the stored
// user_version up to the array size, so a database already at version 1 runs only the sync entry.
// Steps are only added at the end; editing an entry that a database has already counted has no
// effect there. The first entry is one SQL text of many statements that creates every base table.
// The second is produced by sync_migration_sql() when this array is initialized.
const char* const kMigrations[] = {
    // 1: accounts, content, per-user progress and history.
    R"SQL(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  bio TEXT NOT NULL DEFAULT '',
  desired_retention REAL NOT NULL DEFAULT 0.9,
  fsrs_weights TEXT,
  exam_label TEXT NOT NULL DEFAULT '',
  is_superuser INTEGER NOT NULL DEFAULT 0,
  streak_freezes INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

-- One row per issued session token (one per signed-in device); only the SHA-256 is kept.
CREATE TABLE auth_tokens (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE INDEX idx_tokens_user ON auth_tokens(user_id);

CREATE TABLE password_resets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);

-- Flashcard content (shared by all users). content_version grows with every change of the
-- deck's cards, so per-deck content tags can be derived from it.
CREATE TABLE decks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_id INTEGER REFERENCES decks(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  content_version INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_decks_parent ON decks(parent_id);

-- Cloze siblings share parent_card_id (the note number); their ids are note * 1000 + n.
CREATE TABLE cards (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  deck_id INTEGER NOT NULL REFERENCES decks(id) ON DELETE CASCADE,
  front TEXT NOT NULL,
  back TEXT NOT NULL,
  card_order INTEGER NOT NULL DEFAULT 0,
  parent_card_id INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_cards_deck ON cards(deck_id, card_order);
CREATE INDEX idx_cards_parent ON cards(parent_card_id);

-- Per-user scheduling state; a missing row means a new, never studied card.
CREATE TABLE card_progress (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  card_id INTEGER NOT NULL REFERENCES cards(id) ON DELETE CASCADE,
  deck_id INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  stability REAL NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 0,
  interval_days INTEGER NOT NULL DEFAULT 0,
  step INTEGER NOT NULL DEFAULT 0,
  reps INTEGER NOT NULL DEFAULT 0,
  lapses INTEGER NOT NULL DEFAULT 0,
  due INTEGER NOT NULL DEFAULT 0,
  last_reviewed INTEGER,
  is_suspended INTEGER NOT NULL DEFAULT 0,
  is_leech INTEGER NOT NULL DEFAULT 0,
  is_marked INTEGER NOT NULL DEFAULT 0,
  buried_until INTEGER,
  first_studied_at INTEGER,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, card_id)
) WITHOUT ROWID;
CREATE INDEX idx_progress_user_deck ON card_progress(user_id, deck_id);
CREATE INDEX idx_progress_user_updated ON card_progress(user_id, updated_at);

CREATE TABLE deck_settings (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  deck_id INTEGER NOT NULL REFERENCES decks(id) ON DELETE CASCADE,
  new_cards_per_day INTEGER NOT NULL DEFAULT 20,
  max_reviews_per_day INTEGER NOT NULL DEFAULT 9999,
  is_hidden INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, deck_id)
) WITHOUT ROWID;

-- Review log: ids only grow, so clients can page through it with a cursor.
-- client_key identifies a pushed grade so that a re-sent batch is not stored twice.
CREATE TABLE review_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  card_id INTEGER NOT NULL,
  deck_id INTEGER NOT NULL,
  grade INTEGER NOT NULL,
  state_before INTEGER NOT NULL DEFAULT 0,
  state_after INTEGER NOT NULL DEFAULT 0,
  stability_before REAL NOT NULL DEFAULT 0,
  stability_after REAL NOT NULL DEFAULT 0,
  difficulty_before REAL NOT NULL DEFAULT 0,
  difficulty_after REAL NOT NULL DEFAULT 0,
  interval_before INTEGER NOT NULL DEFAULT 0,
  interval_after INTEGER NOT NULL DEFAULT 0,
  reps_before INTEGER NOT NULL DEFAULT 0,
  reps_after INTEGER NOT NULL DEFAULT 0,
  lapses_before INTEGER NOT NULL DEFAULT 0,
  lapses_after INTEGER NOT NULL DEFAULT 0,
  front_seconds INTEGER NOT NULL DEFAULT 0,
  back_seconds INTEGER NOT NULL DEFAULT 0,
  was_offline INTEGER NOT NULL DEFAULT 0,
  platform TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '',
  due_after INTEGER,
  reviewed_at INTEGER NOT NULL,
  origin_token_id INTEGER,
  client_key TEXT
);
CREATE INDEX idx_revlog_user_id ON review_log(user_id, id);
CREATE INDEX idx_revlog_user_time ON review_log(user_id, reviewed_at);
CREATE UNIQUE INDEX idx_revlog_client_key ON review_log(user_id, client_key)
  WHERE client_key IS NOT NULL;

CREATE TABLE cram_sessions (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  deck_id INTEGER NOT NULL,
  filter_mode TEXT NOT NULL,
  sort_mode TEXT NOT NULL DEFAULT 'order',
  cursor_index INTEGER NOT NULL DEFAULT 0,
  total_cards INTEGER NOT NULL DEFAULT 0,
  card_ids_json TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, deck_id, filter_mode)
) WITHOUT ROWID;

-- Question bank content.
CREATE TABLE banks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '',
  is_flp INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE subjects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bank_id INTEGER NOT NULL REFERENCES banks(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_subjects_bank ON subjects(bank_id);
CREATE TABLE chapters (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  is_flp INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  content_version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_chapters_subject ON chapters(subject_id);

-- Plain key and explanation are kept here and never sent; answer_hash and
-- encrypted_explanation are the sealed forms, remade when the content salt changes.
-- count_a..count_e tally every user's choices (peer distribution).
CREATE TABLE questions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  q_order INTEGER NOT NULL DEFAULT 0,
  subject TEXT NOT NULL DEFAULT '',
  text_html TEXT NOT NULL,
  opt_a TEXT NOT NULL DEFAULT '',
  opt_b TEXT NOT NULL DEFAULT '',
  opt_c TEXT NOT NULL DEFAULT '',
  opt_d TEXT NOT NULL DEFAULT '',
  opt_e TEXT,
  correct_option TEXT NOT NULL,
  explanation_html TEXT NOT NULL DEFAULT '',
  answer_hash TEXT NOT NULL DEFAULT '',
  encrypted_explanation TEXT NOT NULL DEFAULT '',
  royal_jelly_prune TEXT NOT NULL DEFAULT '',
  royal_jelly_distractors TEXT NOT NULL DEFAULT '[]',
  is_pyq INTEGER NOT NULL DEFAULT 0,
  pyq_tag TEXT NOT NULL DEFAULT '',
  pyq_source TEXT NOT NULL DEFAULT '',
  pyq_year TEXT NOT NULL DEFAULT '',
  has_flashcards INTEGER NOT NULL DEFAULT 0,
  global_total INTEGER NOT NULL DEFAULT 0,
  global_correct INTEGER NOT NULL DEFAULT 0,
  count_a INTEGER NOT NULL DEFAULT 0,
  count_b INTEGER NOT NULL DEFAULT 0,
  count_c INTEGER NOT NULL DEFAULT 0,
  count_d INTEGER NOT NULL DEFAULT 0,
  count_e INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_questions_chapter ON questions(chapter_id, q_order);

-- Answers; ids only grow (client cursor). selected_option NULL = skipped.
CREATE TABLE qbank_attempts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  question_id INTEGER NOT NULL,
  chapter_id INTEGER NOT NULL,
  selected_option TEXT,
  is_correct INTEGER NOT NULL DEFAULT 0,
  was_guess INTEGER NOT NULL DEFAULT 0,
  is_flagged INTEGER NOT NULL DEFAULT 0,
  time_spent_seconds INTEGER NOT NULL DEFAULT 0,
  session_mode TEXT NOT NULL DEFAULT 'grind',
  session_id INTEGER,
  created_at INTEGER NOT NULL,
  origin_token_id INTEGER,
  client_key TEXT
);
CREATE INDEX idx_attempts_user_id ON qbank_attempts(user_id, id);
CREATE INDEX idx_attempts_user_chapter ON qbank_attempts(user_id, chapter_id);
CREATE INDEX idx_attempts_user_question ON qbank_attempts(user_id, question_id);
CREATE UNIQUE INDEX idx_attempts_client_key ON qbank_attempts(user_id, client_key)
  WHERE client_key IS NOT NULL;

CREATE TABLE qbank_sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL,
  mode TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

-- Saved (flagged) questions: the complete per-user set, with change times.
CREATE TABLE flagged_questions (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
  is_flagged INTEGER NOT NULL DEFAULT 1,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, question_id)
) WITHOUT ROWID;

-- Mistake records made from wrong answers, with the user's reflection fields.
CREATE TABLE mistake_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL,
  chosen_option TEXT,
  error_type TEXT NOT NULL DEFAULT '',
  trap_analysis TEXT NOT NULL DEFAULT '',
  correction_strategy TEXT NOT NULL DEFAULT '',
  is_resolved INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  resolved_at INTEGER,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, question_id)
);
CREATE INDEX idx_mistakes_user_updated ON mistake_records(user_id, updated_at);

-- Chapter resets; ids only grow. device_cursors remembers, per token (device),
-- up to which reset id that device has been told.
CREATE TABLE chapter_resets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL,
  origin_token_id INTEGER,
  reset_at INTEGER NOT NULL
);
CREATE INDEX idx_resets_user ON chapter_resets(user_id, id);
CREATE TABLE device_cursors (
  token_id INTEGER PRIMARY KEY REFERENCES auth_tokens(id) ON DELETE CASCADE,
  last_reset_id INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);

CREATE TABLE chapter_targets (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
  daily_target INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, chapter_id)
) WITHOUT ROWID;

-- Hidden banks, subjects and chapters (decks hide through deck_settings.is_hidden).
CREATE TABLE hidden_items (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('bank', 'subject', 'chapter')),
  item_id INTEGER NOT NULL,
  hidden_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, item_id)
) WITHOUT ROWID;

CREATE TABLE bug_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  card_id INTEGER,
  question_id INTEGER,
  message TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)SQL",
    // 2: change sequence, push receipts (sync).
    sync_migration_sql(),
};

}  // namespace

// Reads SQLite's user_version header field, which a new database reports as 0, so a fresh file
// starts with every migration pending. value_or(0) covers scalar returning no value.
int schema_version(Db& db) {
  // Narrowed to int for comparison with the migration count in migrate.
  return static_cast<int>(db.scalar("PRAGMA user_version").value_or(0));
}

// Brings the database up to the newest schema by running each pending migration in order. Calling
// it on an up-to-date database runs nothing, because the stored version then equals the array size
// and the loop is skipped.
void migrate(Db& db) {
  // std::size counts the array's entries, here 2, which is also the newest version number.
  const int total = static_cast<int>(std::size(kMigrations));
  // v is both the number of migrations already applied and the index of the next one to run. For
  // example, a fresh file gives v = 0: entry 0 runs and sets version 1, then entry 1 runs and sets
  // version 2.
  int v = schema_version(db);
  // A version above the array size means the file has migrations this code does not know. Instead
  // of touching those tables, the code throws a DbError naming the version it found, for example
  // "schema 3" when only 2 exist.
  if (v > total)
    throw DbError("database was written by a newer service (schema " + std::to_string(v) + ")");
  // Each pass handles one migration. If a step's SQL throws, its version bump is never reached and
  // the loop stops, so user_version still names the last completed step and a later call starts
  // again from the failed one.
  for (; v < total; v++) {
    // The schema change and its version bump share one transaction, so they are committed
    // together.
    db.transaction([&] {
      // One entry can hold many statements in a single string, as the first one does, and exec is
      // given the whole text at once.
      db.exec(kMigrations[v]);
      db.exec("PRAGMA user_version = " + std::to_string(v + 1));
    });
  }
}

}  // namespace dz
