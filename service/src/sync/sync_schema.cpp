// Storage the sync protocol adds: a change sequence for progress and mistake records, the
// device that made the last change, and receipts of pushed batches.
#include "sync/sync_schema.hpp"

namespace dz {

// Every insert or data update of a progress row or mistake record takes the next value of one
// sequence. Writers are serialised by SQLite, so a reader that saw sequence S has seen every
// row stamped S or lower: "changed since S" never misses a late commit, as a clock would.
// The stamp also clears origin_token_id; a push sets it afterwards (a column the triggers do
// not watch), so only the device that made the last change is spared its echo.
const char* sync_migration_sql() {
  return R"SQL(
CREATE TABLE sync_sequence (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);
INSERT INTO sync_sequence (id, value) VALUES (1, 0);

ALTER TABLE card_progress ADD COLUMN change_seq INTEGER NOT NULL DEFAULT 0;
ALTER TABLE card_progress ADD COLUMN origin_token_id INTEGER;
CREATE INDEX idx_progress_user_seq ON card_progress(user_id, change_seq);

CREATE TRIGGER trg_progress_seq_insert AFTER INSERT ON card_progress BEGIN
  UPDATE sync_sequence SET value = value + 1 WHERE id = 1;
  UPDATE card_progress SET change_seq = (SELECT value FROM sync_sequence WHERE id = 1),
    origin_token_id = NULL
  WHERE user_id = NEW.user_id AND card_id = NEW.card_id;
END;
CREATE TRIGGER trg_progress_seq_update AFTER UPDATE OF deck_id, state, stability, difficulty,
  interval_days, step, reps, lapses, due, last_reviewed, is_suspended, is_leech, is_marked,
  buried_until, first_studied_at ON card_progress BEGIN
  UPDATE sync_sequence SET value = value + 1 WHERE id = 1;
  UPDATE card_progress SET change_seq = (SELECT value FROM sync_sequence WHERE id = 1),
    origin_token_id = NULL
  WHERE user_id = NEW.user_id AND card_id = NEW.card_id;
END;

ALTER TABLE mistake_records ADD COLUMN change_seq INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_mistakes_user_seq ON mistake_records(user_id, change_seq);
CREATE TRIGGER trg_mistake_seq_insert AFTER INSERT ON mistake_records BEGIN
  UPDATE sync_sequence SET value = value + 1 WHERE id = 1;
  UPDATE mistake_records SET change_seq = (SELECT value FROM sync_sequence WHERE id = 1)
  WHERE id = NEW.id;
END;
CREATE TRIGGER trg_mistake_seq_update AFTER UPDATE OF chosen_option, error_type, trap_analysis,
  correction_strategy, is_resolved, resolved_at, chapter_id ON mistake_records BEGIN
  UPDATE sync_sequence SET value = value + 1 WHERE id = 1;
  UPDATE mistake_records SET change_seq = (SELECT value FROM sync_sequence WHERE id = 1)
  WHERE id = NEW.id;
END;

-- The last accepted answer batch per device and chapter: the entries' fingerprints, so a batch
-- re-sent after a lost answer is recognised (answers carry no time of their own).
CREATE TABLE push_receipts (
  token_id INTEGER NOT NULL,
  scope TEXT NOT NULL,
  fingerprints TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (token_id, scope)
) WITHOUT ROWID;
)SQL";
}

}  // namespace dz
