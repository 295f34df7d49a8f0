// Test helpers for the question-bank and queue tables (used by *.test.ts only).
import { setClock } from '../app/clock'
import { openDatabaseForTest, query, run } from './database'
import type { ServiceQuestion } from './qbankTypes'

/** Fixed zone with a non-whole-hour offset (+05:45, no daylight saving) so local and UTC days differ. */
export const TEST_TZ = 'Asia/Kathmandu'

/** 2026-03-10 07:45 local (+05:45) = 02:00 UTC: local and UTC day starts fall on different instants. */
export const TEST_NOW = Date.UTC(2026, 2, 10, 2, 0, 0)
export const LOCAL_MIDNIGHT = Date.UTC(2026, 2, 9, 18, 15, 0)
export const UTC_MIDNIGHT = Date.UTC(2026, 2, 10, 0, 0, 0)
export const DAY_MS = 86_400_000

export async function openTestDatabase(label: string): Promise<void> {
  const ok = await openDatabaseForTest(`local-data-${label}-${process.pid}-${Date.now()}.db`)
  if (!ok) throw new Error(`could not open test database for ${label}`)
}

export function fixClock(at: number = TEST_NOW): void {
  setClock(() => at)
}

const TABLES = [
  'decks',
  'deck_settings',
  'cards',
  'card_progress',
  'pending_actions',
  'qbank_questions',
  'qbank_attempts',
  'propolis_records',
  'revlog',
  'user_profile',
  'cram_sessions',
]

/** Empties the data tables (the schema version row stays). */
export async function wipeTables(): Promise<void> {
  // One call: every bridge round trip costs tens of milliseconds.
  const deletes = [...TABLES.map((t) => `DELETE FROM ${t}`), "DELETE FROM dashboard_cache WHERE cache_key <> 'schema_version'"]
  await run(['BEGIN', ...deletes, 'COMMIT'].join('; '))
}

export function serviceQuestion(id: number, fields: Partial<ServiceQuestion> = {}): ServiceQuestion {
  return { id, chapter_id: 10, text_html: `<p>Q${id}</p>`, opt_a: 'A', opt_b: 'B', opt_c: 'C', opt_d: 'D', correct_option: 'A', q_order: id, ...fields }
}

export interface AttemptFixture {
  question: number
  chapter?: number
  selected?: string | null
  correct?: boolean
  flagged?: boolean
  mode?: string
  needsSync?: boolean
  at?: number
  seconds?: number
}

/** Inserts attempt rows as they would lie in the table. */
export async function insertAttempts(rows: AttemptFixture[]): Promise<void> {
  if (rows.length === 0) return
  await run(
    `INSERT INTO qbank_attempts (question_server_id, chapter_id, selected_option, is_correct, is_flagged,
       time_spent_seconds, session_mode, needs_sync, created_at) VALUES ${rows.map(() => '(?, ?, ?, ?, ?, ?, ?, ?, ?)').join(', ')}`,
    rows.flatMap((r) => [
        r.question,
        r.chapter ?? 10,
        r.selected === undefined ? 'A' : r.selected,
        r.correct ? 1 : 0,
        r.flagged ? 1 : 0,
        r.seconds ?? 0,
        r.mode ?? 'grind',
        r.needsSync ? 1 : 0,
        r.at ?? TEST_NOW,
    ]),
  )
}

export async function countRows(table: string, where = '1 = 1', params: unknown[] = []): Promise<number> {
  const rows = await query<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, params)
  return Number(rows[0]?.n ?? 0)
}
