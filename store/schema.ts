// Local database layout. The base schema creates the tables as they stand at the newest
// version except for what only migrations add (cram_sessions, card_progress.is_marked), so
// a fresh file and an upgraded file converge on the same schema.

export const DATABASE_NAME = 'sqlite:dozuzodori_v1.db'

/** dashboard_cache key whose data_json holds the schema version as decimal text. */
export const SCHEMA_VERSION_KEY = 'schema_version'

export const BASE_SCHEMA = `
CREATE TABLE IF NOT EXISTS user_profile (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER NOT NULL,
  last_sync_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS decks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  icon TEXT NOT NULL DEFAULT '',
  parent_id INTEGER,
  is_public INTEGER NOT NULL DEFAULT 1,
  new_count INTEGER NOT NULL DEFAULT 0,
  learn_count INTEGER NOT NULL DEFAULT 0,
  review_count INTEGER NOT NULL DEFAULT 0,
  synced_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS deck_settings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  deck_server_id INTEGER NOT NULL UNIQUE,
  new_cards_per_day INTEGER NOT NULL DEFAULT 20,
  max_reviews_per_day INTEGER NOT NULL DEFAULT 9999,
  is_hidden INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS cards (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER NOT NULL UNIQUE,
  deck_id INTEGER NOT NULL,
  front_html TEXT NOT NULL DEFAULT '',
  back_html TEXT NOT NULL DEFAULT '',
  card_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS card_progress (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  card_server_id INTEGER NOT NULL UNIQUE,
  deck_server_id INTEGER NOT NULL,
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
  first_studied_at INTEGER,
  needs_sync INTEGER NOT NULL DEFAULT 0,
  server_updated_at INTEGER,
  buried_until INTEGER,
  parent_card_id INTEGER
);

CREATE TABLE IF NOT EXISTS pending_actions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action_type TEXT NOT NULL,
  payload TEXT NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0,
  synced_at INTEGER
);

CREATE TABLE IF NOT EXISTS qbank_questions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER NOT NULL UNIQUE,
  chapter_id INTEGER NOT NULL,
  text_html TEXT NOT NULL DEFAULT '',
  opt_a TEXT NOT NULL DEFAULT '',
  opt_b TEXT NOT NULL DEFAULT '',
  opt_c TEXT NOT NULL DEFAULT '',
  opt_d TEXT NOT NULL DEFAULT '',
  opt_e TEXT,
  correct_option TEXT NOT NULL DEFAULT '',
  explanation_html TEXT NOT NULL DEFAULT '',
  answer_hash TEXT DEFAULT '',
  encrypted_explanation TEXT DEFAULT '',
  royal_jelly_prune TEXT DEFAULT '',
  has_flashcards INTEGER DEFAULT 0,
  is_pyq INTEGER DEFAULT 0,
  pyq_tag TEXT DEFAULT '',
  pyq_source TEXT DEFAULT '',
  pyq_year TEXT DEFAULT '',
  q_order INTEGER NOT NULL DEFAULT 0,
  synced_at INTEGER NOT NULL DEFAULT 0,
  global_total INTEGER,
  global_correct INTEGER,
  personal_total INTEGER,
  personal_correct INTEGER,
  subject TEXT DEFAULT '',
  subject_code TEXT DEFAULT '',
  is_flp INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS qbank_attempts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER UNIQUE,
  question_server_id INTEGER NOT NULL,
  chapter_id INTEGER NOT NULL,
  selected_option TEXT,
  is_correct INTEGER NOT NULL DEFAULT 0,
  was_guess INTEGER NOT NULL DEFAULT 0,
  is_flagged INTEGER NOT NULL DEFAULT 0,
  time_spent_seconds INTEGER NOT NULL DEFAULT 0,
  session_mode TEXT NOT NULL DEFAULT 'grind',
  needs_sync INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS dashboard_cache (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  cache_key TEXT NOT NULL UNIQUE,
  data_json TEXT NOT NULL DEFAULT '{}',
  cached_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS propolis_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  question_server_id INTEGER NOT NULL UNIQUE,
  error_type TEXT,
  trap_analysis TEXT,
  correction_strategy TEXT,
  chosen_option TEXT,
  correct_option TEXT,
  is_resolved INTEGER NOT NULL DEFAULT 0,
  needs_sync INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT 0,
  resolved_at INTEGER
);

CREATE TABLE IF NOT EXISTS revlog (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER UNIQUE,
  card_server_id INTEGER NOT NULL,
  deck_server_id INTEGER NOT NULL,
  grade INTEGER NOT NULL,
  state_before INTEGER NOT NULL DEFAULT 0,
  stability_before REAL NOT NULL DEFAULT 0,
  difficulty_before REAL NOT NULL DEFAULT 0,
  interval_before INTEGER NOT NULL DEFAULT 0,
  reps_before INTEGER NOT NULL DEFAULT 0,
  lapses_before INTEGER NOT NULL DEFAULT 0,
  state_after INTEGER NOT NULL DEFAULT 0,
  stability_after REAL NOT NULL DEFAULT 0,
  difficulty_after REAL NOT NULL DEFAULT 0,
  interval_after INTEGER NOT NULL DEFAULT 0,
  reps_after INTEGER NOT NULL DEFAULT 0,
  lapses_after INTEGER NOT NULL DEFAULT 0,
  front_seconds INTEGER NOT NULL DEFAULT 0,
  back_seconds INTEGER NOT NULL DEFAULT 0,
  was_offline INTEGER NOT NULL DEFAULT 0,
  platform TEXT NOT NULL DEFAULT 'windows',
  app_version TEXT,
  reviewed_at INTEGER NOT NULL,
  needs_sync INTEGER NOT NULL DEFAULT 1
);
`

export const INDEX_LIST = `
CREATE INDEX IF NOT EXISTS idx_cards_deck_id ON cards(deck_id);
CREATE INDEX IF NOT EXISTS idx_progress_deck ON card_progress(deck_server_id);
CREATE INDEX IF NOT EXISTS idx_progress_card ON card_progress(card_server_id);
CREATE INDEX IF NOT EXISTS idx_progress_due ON card_progress(due, is_suspended);
CREATE INDEX IF NOT EXISTS idx_actions_unsynced ON pending_actions(synced, created_at);
CREATE INDEX IF NOT EXISTS idx_questions_chapter ON qbank_questions(chapter_id);
CREATE INDEX IF NOT EXISTS idx_attempts_chapter ON qbank_attempts(chapter_id, needs_sync);
CREATE INDEX IF NOT EXISTS idx_propolis_resolved ON propolis_records(is_resolved, question_server_id);
CREATE INDEX IF NOT EXISTS idx_progress_buried ON card_progress(buried_until);
CREATE INDEX IF NOT EXISTS idx_progress_parent ON card_progress(parent_card_id);
CREATE INDEX IF NOT EXISTS idx_revlog_card ON revlog(card_server_id);
CREATE INDEX IF NOT EXISTS idx_revlog_reviewed ON revlog(reviewed_at DESC);
CREATE INDEX IF NOT EXISTS idx_revlog_unsynced ON revlog(needs_sync, reviewed_at);
`

/**
 * Columns added outside the migration list; each statement fails harmlessly where the
 * column already exists, so they are attempted on every start.
 */
export const AD_HOC_COLUMNS: readonly string[] = [
  'ALTER TABLE deck_settings ADD COLUMN is_hidden INTEGER NOT NULL DEFAULT 0',
  "ALTER TABLE qbank_questions ADD COLUMN subject TEXT DEFAULT ''",
  "ALTER TABLE qbank_questions ADD COLUMN subject_code TEXT DEFAULT ''",
  'ALTER TABLE qbank_questions ADD COLUMN is_flp INTEGER DEFAULT 0',
]

/** Cuts a statement text on ";" into trimmed, non-empty statements. */
export function splitStatements(text: string): string[] {
  return text
    .split(';')
    .map((piece) => piece.trim())
    .filter((piece) => piece.length > 0)
}
