import { now } from '../app/clock'
import { SCHEMA_VERSION_KEY, splitStatements } from './schema'

export interface Migration {
  version: number
  description: string
  sql: string
}

/** The executor the runner needs; the database handle satisfies it. */
export interface SqlExecutor {
  execute(sql: string, values?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number }>
  select<T = Record<string, unknown>>(sql: string, values?: unknown[]): Promise<T[]>
}

export const LATEST_SCHEMA_VERSION = 10

export const MIGRATIONS: readonly Migration[] = [
  {
    version: 2,
    description: 'Add propolis_records table',
    sql: `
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
      CREATE INDEX IF NOT EXISTS idx_propolis_resolved ON propolis_records(is_resolved, question_server_id);
    `,
  },
  {
    version: 3,
    description: 'Add server_id to qbank_attempts for sync parity',
    sql: `
      ALTER TABLE qbank_attempts ADD COLUMN server_id INTEGER;
      CREATE UNIQUE INDEX IF NOT EXISTS idx_attempts_server_id ON qbank_attempts(server_id);
    `,
  },
  {
    version: 4,
    description: 'Add revlog table for permanent per-device review history',
    sql: `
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
      CREATE INDEX IF NOT EXISTS idx_revlog_card ON revlog(card_server_id);
      CREATE INDEX IF NOT EXISTS idx_revlog_reviewed ON revlog(reviewed_at DESC);
      CREATE INDEX IF NOT EXISTS idx_revlog_unsynced ON revlog(needs_sync, reviewed_at);
    `,
  },
  {
    version: 5,
    description: 'Add sibling burying columns (buried_until, parent_card_id) to card_progress',
    sql: `
      ALTER TABLE card_progress ADD COLUMN buried_until INTEGER;
      ALTER TABLE card_progress ADD COLUMN parent_card_id INTEGER;
      CREATE INDEX IF NOT EXISTS idx_progress_buried ON card_progress(buried_until);
      CREATE INDEX IF NOT EXISTS idx_progress_parent ON card_progress(parent_card_id);
    `,
  },
  {
    version: 6,
    description: 'Add Cram Mode and starring/flagging support',
    sql: `
      ALTER TABLE card_progress ADD COLUMN is_marked INTEGER NOT NULL DEFAULT 0;
      CREATE TABLE IF NOT EXISTS cram_sessions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        deck_server_id INTEGER NOT NULL,
        filter_mode TEXT NOT NULL DEFAULT 'all',
        sort_mode TEXT NOT NULL DEFAULT 'order',
        cursor_index INTEGER NOT NULL DEFAULT 0,
        total_cards INTEGER NOT NULL DEFAULT 0,
        card_ids_json TEXT NOT NULL DEFAULT '[]',
        created_at INTEGER NOT NULL DEFAULT 0,
        updated_at INTEGER NOT NULL DEFAULT 0,
        UNIQUE(deck_server_id, filter_mode)
      );
      CREATE INDEX IF NOT EXISTS idx_progress_marked ON card_progress(is_marked, deck_server_id);
    `,
  },
  {
    version: 7,
    description: 'Purge stale sync cursors and ETags to force clean full progress reconciliation',
    sql: `
      DELETE FROM dashboard_cache WHERE cache_key IN ('card_content_etags', 'last_progress_sync_time');
    `,
  },
  {
    version: 8,
    description: 'Update max_reviews_per_day default to 9999 for uncapped due reviews',
    sql: `
      UPDATE deck_settings SET max_reviews_per_day = 9999 WHERE max_reviews_per_day = 200;
    `,
  },
  {
    version: 9,
    description: 'Add is_hidden column to deck_settings for cryogenic stasis',
    sql: `
      ALTER TABLE deck_settings ADD COLUMN is_hidden INTEGER NOT NULL DEFAULT 0;
    `,
  },
  {
    version: 10,
    description: 'Add zero-knowledge cryptography and PYQ columns to qbank_questions',
    sql: `
      ALTER TABLE qbank_questions ADD COLUMN answer_hash TEXT DEFAULT '';
      ALTER TABLE qbank_questions ADD COLUMN encrypted_explanation TEXT DEFAULT '';
      ALTER TABLE qbank_questions ADD COLUMN royal_jelly_prune TEXT DEFAULT '';
      ALTER TABLE qbank_questions ADD COLUMN has_flashcards INTEGER DEFAULT 0;
      ALTER TABLE qbank_questions ADD COLUMN is_pyq INTEGER DEFAULT 0;
      ALTER TABLE qbank_questions ADD COLUMN pyq_tag TEXT DEFAULT '';
      ALTER TABLE qbank_questions ADD COLUMN pyq_source TEXT DEFAULT '';
      ALTER TABLE qbank_questions ADD COLUMN pyq_year TEXT DEFAULT '';
    `,
  },
]

export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message
  if (typeof err === 'string') return err
  try {
    return JSON.stringify(err)
  } catch {
    return String(err)
  }
}

/** A statement that failed only because its effect is already in place. */
export function isAlreadyApplied(err: unknown): boolean {
  const text = errorText(err).toLowerCase()
  return text.includes('duplicate column name') || text.includes('already exists')
}

/** Version stored in the schema_version row; 0 when missing, unparsable or unreadable. */
export async function readSchemaVersion(db: SqlExecutor): Promise<number> {
  try {
    const rows = await db.select<{ data_json: unknown }>(
      'SELECT data_json FROM dashboard_cache WHERE cache_key = ?',
      [SCHEMA_VERSION_KEY],
    )
    if (rows.length === 0) return 0
    const version = Number.parseInt(String(rows[0].data_json), 10)
    return Number.isNaN(version) ? 0 : version
  } catch {
    return 0
  }
}

/** Migrations newer than `current`, oldest first. */
export function pendingMigrations(current: number, list: readonly Migration[] = MIGRATIONS): Migration[] {
  return list.filter((m) => m.version > current).sort((a, b) => a.version - b.version)
}

/**
 * Applies every migration newer than the stored version and records the result. There is no
 * transaction: a failing migration leaves its earlier statements applied and the version row
 * unchanged, so the next start retries it (its statements tolerate being re-run).
 */
export async function runMigrations(db: SqlExecutor): Promise<number> {
  const current = await readSchemaVersion(db)
  const todo = pendingMigrations(current)

  for (const migration of todo) {
    console.log(`[DB] Running migration v${migration.version}: ${migration.description}`)
    for (const statement of splitStatements(migration.sql)) {
      try {
        await db.execute(statement)
      } catch (err) {
        if (isAlreadyApplied(err)) {
          console.warn(`[DB] Migration v${migration.version} statement skipped (already applied):`, statement)
          continue
        }
        console.error(`[DB] Migration v${migration.version} failed:`, err)
        throw err
      }
    }
  }

  const version =
    todo.length > 0 ? todo[todo.length - 1].version : current === 0 ? LATEST_SCHEMA_VERSION : current

  await db.execute(
    `INSERT INTO dashboard_cache (cache_key, data_json, cached_at) VALUES (?, ?, ?)
     ON CONFLICT(cache_key) DO UPDATE SET data_json = excluded.data_json, cached_at = excluded.cached_at`,
    [SCHEMA_VERSION_KEY, String(version), now()],
  )
  if (todo.length > 0) console.log(`[DB] Migrations complete. Schema at v${version}`)
  return version
}
