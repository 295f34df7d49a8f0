// The one connection to the local database and the primitives every data operation uses.
// Without a host bridge (plain browser) the primitives answer from the settings store so the
// deck list and the app cache keep working.
import { hasHost, invoke } from '../app/host/invoke'
import { now } from '../app/clock'
import { AD_HOC_COLUMNS, BASE_SCHEMA, DATABASE_NAME, INDEX_LIST, splitStatements } from './schema'
import { runMigrations, type SqlExecutor } from './migrations'
import { settingsStore } from './settingsStore'

export interface RunResult {
  rowsAffected: number
  lastInsertId: number
}

export interface DatabaseHandle extends SqlExecutor {
  /** Name as opened, e.g. "sqlite:dozuzodori_v1.db". */
  readonly name: string
  execute(sql: string, values?: unknown[]): Promise<RunResult>
  select<T = Record<string, unknown>>(sql: string, values?: unknown[]): Promise<T[]>
}

let handle: DatabaseHandle | null = null

async function openHandle(name: string): Promise<DatabaseHandle> {
  const key = await invoke<string>('plugin:sql|load', { db: name })
  return {
    name,
    async execute(sql: string, values: unknown[] = []): Promise<RunResult> {
      const result = await invoke<[number, number] | null>('plugin:sql|execute', { db: key, query: sql, values })
      const [rowsAffected, lastInsertId] = Array.isArray(result) ? result : [0, 0]
      return { rowsAffected: Number(rowsAffected) || 0, lastInsertId: Number(lastInsertId) || 0 }
    },
    async select<T = Record<string, unknown>>(sql: string, values: unknown[] = []): Promise<T[]> {
      const rows = await invoke<T[] | null>('plugin:sql|select', { db: key, query: sql, values })
      return Array.isArray(rows) ? rows : []
    },
  }
}

async function prepare(db: DatabaseHandle): Promise<void> {
  for (const statement of splitStatements(BASE_SCHEMA)) {
    try {
      await db.execute(statement)
    } catch (err) {
      console.error('[DB] Failed to execute statement:', statement)
      throw err
    }
  }

  await runMigrations(db)

  for (const statement of AD_HOC_COLUMNS) {
    try {
      await db.execute(statement)
    } catch {
      // Column already there.
    }
  }

  for (const statement of splitStatements(INDEX_LIST)) {
    await db.execute(statement)
  }
}

async function openAndPrepare(name: string): Promise<boolean> {
  try {
    handle = await openHandle(name)
    await prepare(handle)
    console.log('[DB] Database initialized:', name)
    return true
  } catch (err) {
    // An opened handle stays in use even when preparing it failed.
    console.warn('[DB] initDatabase failed (running in fallback mode):', err)
    return false
  }
}

/** Opens and migrates the database; true when ready or when running without a host. Never throws. */
export async function initDatabase(): Promise<boolean> {
  if (!hasHost()) {
    console.log('[DB] Browser Dev Mode: SQLite running with LocalStorage fallback.')
    return true
  }
  return openAndPrepare(DATABASE_NAME)
}

/** Start-up check that the bridge answers. Never throws. */
export async function verifyDatabase(): Promise<boolean> {
  if (!handle) return true
  try {
    const rows = await handle.select<{ count: number | null }>('SELECT COUNT(*) AS count FROM decks')
    console.log(`[DB] SQLite bridge verified. Decks in local DB: ${rows[0]?.count ?? '?'}`)
    return true
  } catch (err) {
    console.error('[DB] verifyDatabase failed:', err)
    return false
  }
}

/** Test entry: forgets the current connection, then opens and prepares "sqlite:<fileName>". */
export async function openDatabaseForTest(fileName: string): Promise<boolean> {
  handle = null
  return openAndPrepare(`sqlite:${fileName}`)
}

/** True when a connection is open (false in fallback mode). */
export function isDatabaseOpen(): boolean {
  return handle !== null
}

/**
 * The open connection, for the few bulk writes that go straight through it.
 * Throws in fallback mode so those writes fail like any other write failure.
 */
export function getDatabase(): DatabaseHandle {
  if (!handle) throw new Error('Database not initialized')
  return handle
}

export async function query<T = Record<string, unknown>>(sql: string, params: unknown[] = []): Promise<T[]> {
  if (handle) return handle.select<T>(sql, params)
  return fallbackQuery(sql, params) as T[]
}

export async function run(sql: string, params: unknown[] = []): Promise<RunResult> {
  if (handle) return handle.execute(sql, params)
  return fallbackRun(sql, params)
}

/** Executes the statements one after another, in order. */
export async function executeBatch(statements: Array<[string, unknown[]]>): Promise<void> {
  for (const [sql, params] of statements) {
    await run(sql, params)
  }
}

/** Consecutive slices of at most `size` items (keeps statements under the bind limit). */
export function chunk<T>(list: T[], size = 500): T[][] {
  if (!Number.isInteger(size) || size < 1) throw new RangeError(`chunk size must be a positive integer, got ${size}`)
  const out: T[][] = []
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size))
  return out
}

// --- fallback mode over the settings store ---------------------------------------------

const APP_CACHE_PREFIX = 'app_cache_'

function settingsGet(key: string): string | null {
  try {
    return settingsStore.getItem(key)
  } catch {
    return null
  }
}

function settingsSet(key: string, value: string): void {
  try {
    settingsStore.setItem(key, value)
  } catch (err) {
    console.warn('[DB] Fallback cache write failed:', err)
  }
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null && value !== ''
}

function fallbackQuery(sql: string, params: unknown[]): Record<string, unknown>[] {
  if (sql.includes('dashboard_cache') && params.length >= 1) {
    const stored = settingsGet(APP_CACHE_PREFIX + String(params[0]))
    return stored === null ? [] : [{ data_json: stored, cached_at: now() }]
  }
  if (sql.includes('FROM decks')) {
    try {
      const decks: unknown = JSON.parse(settingsGet(APP_CACHE_PREFIX + 'decks_cache') ?? '[]')
      return Array.isArray(decks) ? (decks as Record<string, unknown>[]) : []
    } catch {
      return []
    }
  }
  return []
}

function fallbackRun(sql: string, params: unknown[]): RunResult {
  if (sql.includes('dashboard_cache') && params.length >= 2 && isPresent(params[0]) && isPresent(params[1])) {
    const value = typeof params[1] === 'string' ? params[1] : JSON.stringify(params[1])
    settingsSet(APP_CACHE_PREFIX + String(params[0]), value)
  }
  return { rowsAffected: 1, lastInsertId: 1 }
}
