// The page opened in a plain browser: no host bridge, so the data layer answers from the
// settings store.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setClock } from '../app/clock'
import { hasHost } from '../app/host/invoke'
import { executeBatch, initDatabase, isDatabaseOpen, query, run, verifyDatabase } from './database'

type BridgeGlobals = { __DOZUZO_BRIDGE__?: unknown }
const globals = globalThis as BridgeGlobals
let savedBridge: unknown

beforeAll(() => {
  savedBridge = globals.__DOZUZO_BRIDGE__
  delete globals.__DOZUZO_BRIDGE__
  setClock(() => 1_800_000_000_000)
})

afterAll(() => {
  globals.__DOZUZO_BRIDGE__ = savedBridge
  setClock(null)
})

beforeEach(() => localStorage.clear())

describe('without a host', () => {
  it('starts in fallback mode and verifies trivially', async () => {
    expect(hasHost()).toBe(false)
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    expect(await initDatabase()).toBe(true)
    expect(log).toHaveBeenCalledWith('[DB] Browser Dev Mode: SQLite running with LocalStorage fallback.')
    expect(isDatabaseOpen()).toBe(false)
    expect(await verifyDatabase()).toBe(true)
    log.mockRestore()
  })

  it('lists decks from the cached deck list', async () => {
    const decks = [
      { server_id: 1, title: 'Biology', parent_id: null },
      { server_id: 2, title: 'Genetics', parent_id: 1 },
    ]
    localStorage.setItem('app_cache_decks_cache', JSON.stringify(decks))
    expect(await query('SELECT * FROM decks ORDER BY title')).toEqual(decks)

    localStorage.setItem('app_cache_decks_cache', '{broken')
    expect(await query('SELECT * FROM decks')).toEqual([])
    localStorage.removeItem('app_cache_decks_cache')
    expect(await query('SELECT * FROM decks')).toEqual([])
  })

  it('keeps app-cache documents in the settings store', async () => {
    const upsert = 'INSERT INTO dashboard_cache (cache_key, data_json, cached_at) VALUES (?, ?, ?)'
    expect(await run(upsert, ['qbank_cache', '[{"id":3}]', 1])).toEqual({ rowsAffected: 1, lastInsertId: 1 })
    await run(upsert, ['main', { streak: 4 }, 1])
    await run(upsert, ['ignored_empty', '', 1])
    await executeBatch([[upsert, ['sync_etag', 'W/"abc"', 1]]])

    expect(localStorage.getItem('app_cache_main')).toBe('{"streak":4}')
    expect(localStorage.getItem('app_cache_ignored_empty')).toBeNull()
    const select = 'SELECT data_json, cached_at FROM dashboard_cache WHERE cache_key = ?'
    expect(await query(select, ['qbank_cache'])).toEqual([{ data_json: '[{"id":3}]', cached_at: 1_800_000_000_000 }])
    expect(await query(select, ['sync_etag'])).toEqual([{ data_json: 'W/"abc"', cached_at: 1_800_000_000_000 }])
    expect(await query(select, ['never_written'])).toEqual([])
  })

  it('answers other reads with nothing and swallows other writes', async () => {
    expect(await query('SELECT * FROM card_progress WHERE due <= ?', [5])).toEqual([])
    expect(await run('UPDATE card_progress SET is_marked = 1 WHERE card_server_id = ?', [9])).toEqual({
      rowsAffected: 1,
      lastInsertId: 1,
    })
    expect(localStorage.length).toBe(0)
  })
})
