// Named JSON documents kept in the dashboard_cache table.
import { now } from '../app/clock'
import { query, run } from './database'

export const APP_CACHE_KEYS = {
  SCHEMA_VERSION: 'schema_version',
  MAIN: 'main',
  HIBERNACULUM: 'hibernaculum_cache',
  DECKS: 'decks_cache',
  QBANK: 'qbank_cache',
  SYNC_CURSORS: 'sync_cursors',
  CARD_CONTENT_ETAGS: 'card_content_etags',
  SYNC_ETAG: 'sync_etag',
  LAST_PROGRESS_SYNC_TIME: 'last_progress_sync_time',
} as const

/** The stored value, or null when absent, discarded or unreadable. */
export async function getAppCache<T = unknown>(key: string): Promise<T | null> {
  const rows = await query<{ data_json: string }>('SELECT data_json FROM dashboard_cache WHERE cache_key = ?', [key])
  const row = rows[0]
  if (!row) return null
  try {
    return JSON.parse(row.data_json) as T
  } catch {
    return null
  }
}

/** Stores the value; null discards the entry for readers. */
export async function setAppCache(key: string, value: unknown): Promise<void> {
  // Parameter order (key, text, time) is also what the no-database fallback reads.
  await run(
    `INSERT INTO dashboard_cache (cache_key, data_json, cached_at) VALUES (?, ?, ?)
     ON CONFLICT(cache_key) DO UPDATE SET data_json = excluded.data_json, cached_at = excluded.cached_at`,
    [key, JSON.stringify(value ?? null), now()],
  )
}

export const getDashboardCache = getAppCache
export const setDashboardCache = setAppCache
