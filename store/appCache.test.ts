import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setClock } from '../app/clock'
import { openDatabaseForTest, query, run } from './database'
import { getAppCache, getDashboardCache, setAppCache } from './appCache'
import { nuclearReset, RESET_TABLES } from './nuclearReset'
import { getUserProfile, upsertUserProfile } from './userProfile'
import { TEST_NOW, countRows, fixClock, wipeTables } from './qbankTestKit'

let fileName = ''

beforeAll(async () => {
  fileName = `local-data-cache-${process.pid}-${Date.now()}.db`
  expect(await openDatabaseForTest(fileName)).toBe(true)
})
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => setClock(null))

describe('app cache', () => {
  it('round-trips JSON values and answers null for missing, discarded or unreadable entries', async () => {
    await setAppCache('qbank_cache', [{ id: 1, subjects: [] }])
    fixClock(TEST_NOW + 9)
    await setAppCache('qbank_cache', [{ id: 2 }])
    expect(await getAppCache('qbank_cache')).toEqual([{ id: 2 }])
    expect(await query('SELECT cached_at FROM dashboard_cache WHERE cache_key = ?', ['qbank_cache'])).toEqual([{ cached_at: TEST_NOW + 9 }])
    expect(await getDashboardCache('never')).toBeNull()

    await setAppCache('decks_cache', [1])
    await setAppCache('decks_cache', null)
    expect(await getAppCache('decks_cache')).toBeNull()

    await run("INSERT INTO dashboard_cache (cache_key, data_json) VALUES ('main', '{broken')")
    expect(await getAppCache('main')).toBeNull()
  })
})

describe('user profile', () => {
  it('inserts the first row, then updates it', async () => {
    expect(await getUserProfile()).toBeNull()
    await upsertUserProfile({ server_id: 5 })
    fixClock(TEST_NOW + 1)
    await upsertUserProfile({ server_id: 6 })
    expect(await countRows('user_profile')).toBe(1)
    expect(await getUserProfile()).toMatchObject({ server_id: 6, last_sync_at: TEST_NOW + 1 })
  })
})

describe('nuclearReset', () => {
  it('empties every study table but cram runs, and the next start re-runs all migrations', async () => {
    await run('INSERT INTO decks (server_id, title) VALUES (1, ?)', ['Bio'])
    await run('INSERT INTO deck_settings (deck_server_id, max_reviews_per_day) VALUES (1, 50)')
    await run('INSERT INTO cards (server_id, deck_id) VALUES (1, 1)')
    await run('INSERT INTO card_progress (card_server_id, deck_server_id) VALUES (1, 1)')
    await run("INSERT INTO pending_actions (action_type, payload) VALUES ('chapter_reset', '{}')")
    await run('INSERT INTO qbank_questions (server_id, chapter_id) VALUES (1, 1)')
    await run('INSERT INTO qbank_attempts (question_server_id, chapter_id) VALUES (1, 1)')
    await setAppCache('main', { streak: 3 })
    await run('INSERT INTO user_profile (server_id) VALUES (1)')
    await run('INSERT INTO propolis_records (question_server_id) VALUES (1)')
    await run('INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES (1, 1, 3, 1)')
    await run("INSERT INTO cram_sessions (deck_server_id, card_ids_json) VALUES (1, '[1]')")

    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    await nuclearReset()
    expect(log).toHaveBeenCalledWith('[DB] Nuclear reset complete. All tables wiped.')
    for (const table of RESET_TABLES) expect(await countRows(table), table).toBe(0)
    expect(await countRows('cram_sessions')).toBe(1)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(await openDatabaseForTest(fileName)).toBe(true)
    const ran = log.mock.calls.map((c) => String(c[0])).filter((line) => line.startsWith('[DB] Running migration v'))
    expect(ran).toHaveLength(9)
    expect(await getAppCache('schema_version')).toBe(10)
    expect(await countRows('cram_sessions')).toBe(1)
    log.mockRestore()
    warn.mockRestore()
  })

  it('goes on past a table it cannot wipe', async () => {
    await run('INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES (1, 1, 3, 1)')
    await run('ALTER TABLE propolis_records RENAME TO propolis_hidden')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    try {
      await nuclearReset()
      expect(warn).toHaveBeenCalledWith('[DB] Could not wipe table propolis_records - it might not exist.', expect.anything())
      expect(await countRows('revlog')).toBe(0)
    } finally {
      warn.mockRestore()
      await run('ALTER TABLE propolis_hidden RENAME TO propolis_records')
    }
  })
})

