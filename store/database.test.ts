import { afterEach, describe, expect, it, vi } from 'vitest'
import { invoke } from '../app/host/invoke'
import { chunk, executeBatch, openDatabaseForTest, query, run } from './database'

const BASE_TABLES = [
  'user_profile',
  'decks',
  'deck_settings',
  'cards',
  'card_progress',
  'pending_actions',
  'qbank_questions',
  'qbank_attempts',
  'dashboard_cache',
  'propolis_records',
  'revlog',
]

const INDEXES = [
  'idx_cards_deck_id',
  'idx_progress_deck',
  'idx_progress_card',
  'idx_progress_due',
  'idx_actions_unsynced',
  'idx_questions_chapter',
  'idx_attempts_chapter',
  'idx_propolis_resolved',
  'idx_progress_buried',
  'idx_progress_parent',
  'idx_revlog_card',
  'idx_revlog_reviewed',
  'idx_revlog_unsynced',
  'idx_attempts_server_id',
  'idx_progress_marked',
]

function dbFile(label: string): string {
  return `db-${label}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}.db`
}

/** Captures console output while preparing a database. */
function captureLogs() {
  const lines: Array<{ level: 'log' | 'warn' | 'error'; text: string }> = []
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      lines.push({ level, text: args.map((a) => (typeof a === 'string' ? a : String(a))).join(' ') })
    })
  }
  const migrationsRun = () =>
    lines
      .map((l) => /^\[DB\] Running migration v(\d+): /.exec(l.text))
      .filter((m): m is RegExpExecArray => m !== null)
      .map((m) => Number(m[1]))
  const skippedVersions = () =>
    lines
      .filter((l) => l.level === 'warn')
      .map((l) => /^\[DB\] Migration v(\d+) statement skipped \(already applied\):/.exec(l.text))
      .filter((m): m is RegExpExecArray => m !== null)
      .map((m) => Number(m[1]))
  return { lines, migrationsRun, skippedVersions }
}

async function schemaVersion(): Promise<string | undefined> {
  const rows = await query<{ data_json: string }>("SELECT data_json FROM dashboard_cache WHERE cache_key = 'schema_version'")
  return rows[0]?.data_json
}

async function columns(table: string): Promise<string[]> {
  const rows = await query<{ name: string }>(`PRAGMA table_info(${table})`)
  return rows.map((r) => r.name)
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('database preparation', () => {
  it('creates a new database at v10 with every table, column and index', async () => {
    const logs = captureLogs()
    expect(await openDatabaseForTest(dbFile('new'))).toBe(true)

    const tables = (await query<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table'")).map((r) => r.name)
    expect(tables).toEqual(expect.arrayContaining([...BASE_TABLES, 'cram_sessions']))
    expect(await columns('card_progress')).toContain('is_marked')
    expect(await columns('deck_settings')).toContain('is_hidden')
    expect(await columns('qbank_questions')).toEqual(expect.arrayContaining(['answer_hash', 'subject', 'is_flp']))

    const indexes = (
      await query<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")
    ).map((r) => r.name)
    expect(indexes.sort()).toEqual([...INDEXES].sort())

    expect(await schemaVersion()).toBe('10')
    expect(logs.migrationsRun()).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10])
    // Column additions already present in the base schema are skipped; migration 6's is not.
    expect(new Set(logs.skippedVersions())).toEqual(new Set([3, 5, 9, 10]))
    expect(logs.lines.some((l) => l.text.startsWith('[DB] Migrations complete. Schema at v10'))).toBe(true)
    expect(logs.lines.some((l) => l.text.startsWith('[DB] Database initialized: sqlite:'))).toBe(true)
  })

  it('upgrades a version-5 database with migrations 6 to 10 only', async () => {
    const file = dbFile('v5')
    // A database as version 5 left it: no is_marked, no is_hidden, no sealed-answer or subject columns.
    const db = await invoke<string>('plugin:sql|load', { db: `sqlite:${file}` })
    const fixture = [
      `CREATE TABLE deck_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, deck_server_id INTEGER NOT NULL UNIQUE,
        new_cards_per_day INTEGER NOT NULL DEFAULT 20, max_reviews_per_day INTEGER NOT NULL DEFAULT 200)`,
      `CREATE TABLE card_progress (id INTEGER PRIMARY KEY AUTOINCREMENT, card_server_id INTEGER NOT NULL UNIQUE,
        deck_server_id INTEGER NOT NULL, state INTEGER NOT NULL DEFAULT 0, stability REAL NOT NULL DEFAULT 0,
        difficulty REAL NOT NULL DEFAULT 0, interval_days INTEGER NOT NULL DEFAULT 0, step INTEGER NOT NULL DEFAULT 0,
        reps INTEGER NOT NULL DEFAULT 0, lapses INTEGER NOT NULL DEFAULT 0, due INTEGER NOT NULL DEFAULT 0,
        last_reviewed INTEGER, is_suspended INTEGER NOT NULL DEFAULT 0, is_leech INTEGER NOT NULL DEFAULT 0,
        first_studied_at INTEGER, needs_sync INTEGER NOT NULL DEFAULT 0, server_updated_at INTEGER,
        buried_until INTEGER, parent_card_id INTEGER)`,
      `CREATE TABLE qbank_questions (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER NOT NULL UNIQUE,
        chapter_id INTEGER NOT NULL, text_html TEXT NOT NULL DEFAULT '', opt_a TEXT NOT NULL DEFAULT '',
        opt_b TEXT NOT NULL DEFAULT '', opt_c TEXT NOT NULL DEFAULT '', opt_d TEXT NOT NULL DEFAULT '', opt_e TEXT,
        correct_option TEXT NOT NULL DEFAULT '', explanation_html TEXT NOT NULL DEFAULT '',
        q_order INTEGER NOT NULL DEFAULT 0, synced_at INTEGER NOT NULL DEFAULT 0)`,
      `CREATE TABLE dashboard_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, cache_key TEXT NOT NULL UNIQUE,
        data_json TEXT NOT NULL DEFAULT '{}', cached_at INTEGER NOT NULL DEFAULT 0)`,
      `INSERT INTO deck_settings (deck_server_id, max_reviews_per_day) VALUES (1, 200), (2, 120)`,
      `INSERT INTO card_progress (card_server_id, deck_server_id, state, due) VALUES (501, 1, 2, 1700000000000)`,
      `INSERT INTO qbank_questions (server_id, chapter_id, text_html) VALUES (9001, 7, 'Which organelle?')`,
      `INSERT INTO dashboard_cache (cache_key, data_json) VALUES ('schema_version', '5'), ('card_content_etags', '{"1":"x"}')`,
    ]
    for (const sql of fixture) await invoke('plugin:sql|execute', { db, query: sql, values: [] })

    const logs = captureLogs()
    expect(await openDatabaseForTest(file)).toBe(true)

    expect(logs.migrationsRun()).toEqual([6, 7, 8, 9, 10])
    expect(logs.skippedVersions()).toEqual([])
    expect(await schemaVersion()).toBe('10')
    expect(await columns('card_progress')).toContain('is_marked')
    expect(await columns('qbank_questions')).toEqual(
      expect.arrayContaining(['answer_hash', 'pyq_year', 'subject', 'subject_code', 'is_flp']),
    )
    expect(await query('SELECT cache_key FROM dashboard_cache WHERE cache_key = ?', ['card_content_etags'])).toEqual([])
    expect(
      await query('SELECT deck_server_id, max_reviews_per_day, is_hidden FROM deck_settings ORDER BY deck_server_id'),
    ).toEqual([
      { deck_server_id: 1, max_reviews_per_day: 9999, is_hidden: 0 },
      { deck_server_id: 2, max_reviews_per_day: 120, is_hidden: 0 },
    ])
    expect(await query('SELECT card_server_id, is_marked FROM card_progress')).toEqual([
      { card_server_id: 501, is_marked: 0 },
    ])
    expect(await query('SELECT text_html, subject, answer_hash FROM qbank_questions')).toEqual([
      { text_html: 'Which organelle?', subject: '', answer_hash: '' },
    ])
  })

  it('re-runs every migration after the app cache was wiped, keeping the data', async () => {
    const file = dbFile('wiped')
    expect(await openDatabaseForTest(file)).toBe(true)
    await run('INSERT INTO decks (server_id, title) VALUES (?, ?)', [10, 'Cell Biology'])
    await run('INSERT INTO deck_settings (deck_server_id, max_reviews_per_day, is_hidden) VALUES (?, ?, ?), (?, ?, ?)', [
      10, 200, 1, 11, 201, 0,
    ])
    await run('INSERT INTO card_progress (card_server_id, deck_server_id, is_marked, buried_until) VALUES (?, ?, ?, ?)', [
      77, 10, 1, 123,
    ])
    await run('DELETE FROM dashboard_cache')

    const logs = captureLogs()
    expect(await openDatabaseForTest(file)).toBe(true)

    expect(logs.migrationsRun()).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10])
    expect(logs.lines.filter((l) => l.level === 'error')).toEqual([])
    expect(await schemaVersion()).toBe('10')
    expect(await query('SELECT server_id, title FROM decks')).toEqual([{ server_id: 10, title: 'Cell Biology' }])
    expect(
      await query('SELECT deck_server_id, max_reviews_per_day, is_hidden FROM deck_settings ORDER BY deck_server_id'),
    ).toEqual([
      { deck_server_id: 10, max_reviews_per_day: 9999, is_hidden: 1 },
      { deck_server_id: 11, max_reviews_per_day: 201, is_hidden: 0 },
    ])
    expect(await query('SELECT card_server_id, is_marked, buried_until FROM card_progress')).toEqual([
      { card_server_id: 77, is_marked: 1, buried_until: 123 },
    ])
  })

  it('runs no migration on an up-to-date database', async () => {
    const file = dbFile('current')
    expect(await openDatabaseForTest(file)).toBe(true)
    const logs = captureLogs()
    expect(await openDatabaseForTest(file)).toBe(true)
    expect(logs.migrationsRun()).toEqual([])
    expect(await schemaVersion()).toBe('10')
  })
})

describe('primitives', () => {
  it('runs statements, reports ids and lets query errors reach the caller', async () => {
    expect(await openDatabaseForTest(dbFile('prims'))).toBe(true)
    const first = await run('INSERT INTO pending_actions (action_type, payload, created_at) VALUES (?, ?, ?)', [
      'pulse_grade',
      '{"card_id":1}',
      5,
    ])
    expect(first).toEqual({ rowsAffected: 1, lastInsertId: expect.any(Number) })

    await executeBatch([
      ['INSERT INTO pending_actions (action_type, payload) VALUES (?, ?)', ['card_action', '{}']],
      ['UPDATE pending_actions SET synced = 1 WHERE action_type = ?', ['pulse_grade']],
    ])
    expect(await query('SELECT action_type, synced FROM pending_actions ORDER BY id')).toEqual([
      { action_type: 'pulse_grade', synced: 1 },
      { action_type: 'card_action', synced: 0 },
    ])

    await expect(query('SELECT nope FROM pending_actions')).rejects.toBeTruthy()
  })

  it.each([
    { list: [], size: 500, sizes: [] },
    { list: Array.from({ length: 500 }, (_, i) => i), size: 500, sizes: [500] },
    { list: Array.from({ length: 1201 }, (_, i) => i), size: 500, sizes: [500, 500, 201] },
    { list: [1, 2, 3], size: 2, sizes: [2, 1] },
  ])('chunks $list.length items by $size', ({ list, size, sizes }) => {
    const parts = chunk(list, size)
    expect(parts.map((p) => p.length)).toEqual(sizes)
    expect(parts.flat()).toEqual(list)
  })
})
