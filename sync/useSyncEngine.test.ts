// Full sync against a stand-in peer whose answers each case writes: request shape, the Not
// Modified path, locks, every apply step, and answers the service should never send.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { getAppCache, setAppCache } from '../store/appCache'
import { query, run } from '../store/database'
import { addCards, addDecks } from '../store/flashcardFixtures'
import { keyValueStore } from '../store/keyValueStore'
import { batchUpsertPropolisRecords } from '../store/mistakeRecords'
import { enqueuePulseGrade } from '../store/pendingActions'
import { batchUpsertQuestions } from '../store/qbankQuestions'
import { countRows, insertAttempts, openTestDatabase, serviceQuestion, wipeTables } from '../store/qbankTestKit'
import { useDashboardStore } from '../progress/dashboardStore'
import { usePropolisStore } from '../qbank/propolisStore'
import { useAuthStore } from './authStore'
import { startTestPeer, type PeerAnswer, type SeenRequest, type TestPeer } from './testPeer'
import { gradePayload, queueActions, setOnline } from './syncTestKit'
import { useSyncStore } from './syncStore'
import { useSyncEngine } from './useSyncEngine'

const T = Date.UTC(2026, 11, 15, 8, 0)
const DAY = 86_400_000
const FAILED = 'Sync failed. Offline data available.'
const catalogueTree = [{ id: 2, name: 'Entrance Bank', subjects: [{ id: 5, name: 'Biology', chapters: [{ id: 10, name: 'Cells' }] }] }]

let peer: TestPeer
let delta: (request: SeenRequest) => PeerAnswer | Promise<PeerAnswer>
const json = (value: unknown, headers: Record<string, string> = {}): PeerAnswer => ({
  status: 200,
  headers: { 'Content-Type': 'application/json', ...headers },
  body: JSON.stringify(value),
})

let logs: string[]
beforeAll(async () => {
  await openTestDatabase('engine')
  peer = await startTestPeer((r) => (r.url === '/api/mobile/sync/delta/' ? delta(r) : json({ status: 'success' })))
})
afterAll(async () => {
  setClock(null)
  await peer.close()
})
beforeEach(async () => {
  setActivePinia(createPinia())
  setClock(() => T)
  setOnline(true)
  localStorage.clear()
  await keyValueStore.clear()
  await wipeTables()
  peer.seen.length = 0
  delta = () => json({})
  useAuthStore().token = 'device-token'
  logs = []
  const keep = (...args: unknown[]) => logs.push(args.map(String).join(' '))
  vi.spyOn(console, 'log').mockImplementation(keep)
  vi.spyOn(console, 'warn').mockImplementation(keep)
  vi.spyOn(console, 'error').mockImplementation(keep)
})
afterEach(() => vi.restoreAllMocks())

const engine = () => useSyncEngine({ api: { baseUrl: peer.url } })
const deltaRequests = () => peer.seen.filter((r) => r.url === '/api/mobile/sync/delta/')
const deltaBody = (i = 0) => JSON.parse(deltaRequests()[i].body.toString()) as Record<string, unknown>
const progressOf = async (card: number) =>
  (await query<Record<string, number | null>>('SELECT * FROM card_progress WHERE card_server_id = ?', [card]))[0]

describe('when a full sync runs', () => {
  it('needs a session, a network and five minutes since the last success unless forced; one runs at a time', async () => {
    await queueActions([['pulse_grade', gradePayload(1, 3, T)]], T)
    const sync = engine()

    useAuthStore().token = null
    await sync.performFullSync(true)
    useAuthStore().token = 'device-token'
    setOnline(false)
    await sync.performFullSync(true)
    setOnline(true)
    localStorage.setItem('last_full_sync_at', String(T - 299_999))
    await sync.performFullSync()
    expect(peer.seen).toEqual([])
    expect(logs).toEqual(['[Sync] Offline — skipping delta sync', '[Sync] Throttled — synced recently, skipping'])
    expect(await countRows('pending_actions', 'synced = 0')).toBe(1)

    // Five minutes on, or forced, it runs; a second call meanwhile returns at once.
    localStorage.setItem('last_full_sync_at', String(T - 300_000))
    await Promise.all([sync.performFullSync(), engine().forceSync(), sync.performFullSync(true)])
    expect(peer.seen.map((r) => r.url)).toEqual(['/api/mobile/study/sync/', '/api/mobile/sync/delta/'])
    expect(localStorage.getItem('last_full_sync_at')).toBe(String(T))
    expect(useSyncStore().isSyncing).toBe(false)
  })
})

describe('the delta request', () => {
  beforeEach(async () => {
    await addDecks({ id: 3, title: 'Cells', newPerDay: 1 }, { id: 5, title: 'Acids', newCount: 4 })
    await addCards(30, 2, 3)
    await batchUpsertQuestions([serviceQuestion(8, { chapter_id: 10 }), serviceQuestion(9, { chapter_id: 10 })], 10)
    await batchUpsertPropolisRecords([{ question_id: 8 }, { question_id: 9, error_type: 'misread', chosen_option: 'C' }])
    await run('UPDATE propolis_records SET needs_sync = 1, is_resolved = 1 WHERE question_server_id = 9')
    await insertAttempts([{ question: 8, chapter: 10, flagged: true, needsSync: true }, { question: 9, chapter: 10 }, { question: 9, chapter: 12 }])
    await setAppCache('sync_etag', '"whole-1"')
    await setAppCache('card_content_etags', { 3: 't-old', 4: 't-four' })
    await setAppCache('last_progress_sync_time', 's42')
    await setAppCache('sync_cursors', { last_revlog_id: 9, last_attempt_id: 4 })
  })

  it('carries the client state and the stored tags; the answer moves the tags on', async () => {
    delta = () => json({ updated_study_queues: { 3: { cards: [], card_content_etag: 't-new' } } })
    await engine().performFullSync()
    const [request] = deltaRequests()
    expect(request.headers['if-none-match']).toBe('"whole-1"')
    expect(deltaBody()).toEqual({
      client_decks: {
        3: { total_cards: 2, new: 1, learn: 0, review: 0 },
        5: expect.objectContaining({ total_cards: 0 }),
      },
      client_chapters: { 10: 2, 12: 1 },
      is_bootstrap: false,
      propolis_updates: [
        { question_id: 9, error_type: 'misread', trap_analysis: '', correction_strategy: '', chosen_option: 'C', correct_option: '', is_resolved: true },
      ],
      flagged_updates: [{ question_id: 8, is_flagged: true }],
      last_revlog_id: 9,
      last_attempt_id: 4,
      client_card_etags: { 3: 't-old', 4: 't-four' },
      last_progress_sync_time: 's42',
      utc_offset: 0 - new Date(T).getTimezoneOffset(),
    })
    expect(await getAppCache('card_content_etags')).toEqual({ 3: 't-new', 4: 't-four' })
    // What the request carried is now confirmed.
    expect(await countRows('propolis_records', 'needs_sync = 1')).toBe(0)
    expect(await countRows('qbank_attempts', 'needs_sync = 1')).toBe(0)
    expect(logs).toContain('[Sync] Marked 1 propolis records as synced.')
    expect(logs).toContain('[Sync] Marked 1 flagged updates as synced.')
  })

  it('forced: no If-None-Match, no card tags, no progress time; the stored tag map keeps only the answer', async () => {
    delta = () => json({ updated_study_queues: { 5: { card_content_etag: 't-five' } } })
    await engine().forceSync()
    expect(deltaRequests()[0].headers['if-none-match']).toBeUndefined()
    expect(deltaBody()).toMatchObject({ client_card_etags: {}, last_progress_sync_time: null, last_revlog_id: 9 })
    expect(await getAppCache('card_content_etags')).toEqual({ 5: 't-five' })
  })

  it('an empty device asks for a bootstrap', async () => {
    await wipeTables()
    await engine().forceSync()
    expect(deltaBody()).toMatchObject({ client_decks: {}, client_chapters: {}, is_bootstrap: true, last_revlog_id: 0, last_attempt_id: 0 })
  })
})

describe('locks of the run', () => {
  beforeEach(async () => {
    await addDecks({ id: 3 })
    // 1: graded and queued; 2: graded, queued, and graded again during the run;
    // 3: locked with a review time two days ahead (a wrong clock); 4: never studied here.
    await addCards(1, 2, 3, { state: 2, stability: 9, last_reviewed: T - 60_000, due: T + 9 * DAY, needs_sync: 1, first_studied_at: T - 10 * DAY })
    await addCards(3, 1, 3, { state: 2, stability: 50, last_reviewed: T + 2 * DAY, due: T + 60 * DAY, needs_sync: 1 })
    await addCards(4, 1, 3)
    await enqueuePulseGrade(gradePayload(1, 3, T))
    await enqueuePulseGrade(gradePayload(2, 3, T))
  })

  const serverCard = (id: number, fields: Record<string, unknown> = {}) => ({
    id, deck_id: 3, front: `f${id}`, back: `b${id}`, order: id, state: 1, stability: 1, difficulty: 5, interval: 0, step: 0,
    reps: 1, lapses: 0, due: new Date(T - DAY).toISOString(), last_review: new Date(T - DAY).toISOString(), ...fields,
  })

  it('pushed cards keep their scheduling through the merge and are released after it; a newer queued grade keeps its lock', async () => {
    delta = async () => {
      // The user grades card 2 again while the answer is on its way.
      await run('UPDATE card_progress SET stability = 7, last_reviewed = ?, needs_sync = 1 WHERE card_server_id = 2', [T + 1000])
      await enqueuePulseGrade(gradePayload(2, 3, T + 1000, { reps_before: 1, reps_after: 2 }))
      return json({
        updated_study_queues: { 3: { cards: [serverCard(1), serverCard(2), serverCard(3), serverCard(4)] } },
        progress_delta: [
          { card_id: 1, deck_id: 3, state: 1, stability: 2, last_reviewed: new Date(T - DAY).toISOString(), first_studied_at: new Date(T - 20 * DAY).toISOString() },
          { card_id: 2, deck_id: 3, state: 1, stability: 3, last_reviewed: new Date(T + 5000).toISOString() },
          { card_id: 3, deck_id: 3, state: 1, stability: 4, first_studied_at: T - DAY },
          { card_id: 4, deck_id: 3, state: 0, stability: 0, first_studied_at: 'not a date' },
        ],
      })
    }
    await engine().performFullSync()

    expect(await progressOf(1)).toMatchObject({ stability: 9, needs_sync: 0, first_studied_at: T - 20 * DAY })
    expect(await progressOf(2)).toMatchObject({ stability: 7, needs_sync: 1, first_studied_at: T - 10 * DAY })
    expect(await progressOf(3)).toMatchObject({ stability: 1, needs_sync: 0, last_reviewed: T - DAY, first_studied_at: T - DAY })
    expect(await progressOf(4)).toMatchObject({ first_studied_at: null })
    expect(await countRows('pending_actions', 'synced = 0')).toBe(1)
    expect(logs).toContain('[Sync] Released needs_sync lock for 1 cards after delta write.')
    expect(useSyncStore().syncError).toBeNull()
  })

  it('Not Modified writes nothing, keeps the last success time and leaves no card of the run locked', async () => {
    await setAppCache('sync_etag', '"same"')
    localStorage.setItem('last_full_sync_at', String(T - DAY))
    const before = await query('SELECT cache_key, data_json, cached_at FROM dashboard_cache ORDER BY cache_key')
    delta = (r) => (r.headers['if-none-match'] === '"same"' ? { status: 304 } : json({ decks: [] }))
    useSyncStore().setSyncError('old failure')
    await engine().performFullSync()

    expect(logs).toContain('[Sync] 304 Not Modified — Desktop DB is already up to date.')
    expect(await query('SELECT cache_key, data_json, cached_at FROM dashboard_cache ORDER BY cache_key')).toEqual(before)
    expect(localStorage.getItem('last_full_sync_at')).toBe(String(T - DAY))
    expect(await countRows('card_progress', 'needs_sync = 1')).toBe(0)
    expect(await progressOf(1)).toMatchObject({ stability: 9 })
    expect(useSyncStore()).toMatchObject({ syncError: null, syncTraceback: null, isSyncing: false, lastSyncTime: new Date(T) })
    expect(useDashboardStore().hiveRefreshTrigger).toBe(0)
  })

  it('a failed pull releases the locks of the run and keeps what was applied before the failure', async () => {
    await run("CREATE TRIGGER attempts_fail BEFORE INSERT ON qbank_attempts BEGIN SELECT RAISE(ABORT, 'disk full'); END")
    delta = () =>
      json({
        decks: [{ id: 3, title: 'Renamed' }],
        banks: [{ id: 1, name: 'Bank', subjects: [] }],
        qbank_attempts: [{ id: 70, question_id: 8, chapter_id: 10, selected_option: 'A', is_correct: true }],
        revlog_delta: [{ id: 5, server_id: 5, card_id: 4, grade: 3 }],
      })
    try {
      await engine().performFullSync()
    } finally {
      await run('DROP TRIGGER attempts_fail')
    }
    expect(useSyncStore()).toMatchObject({ syncError: FAILED, syncTraceback: null, isSyncing: false })
    expect(await query('SELECT title FROM decks')).toEqual([{ title: 'Renamed' }])
    expect(await getAppCache('qbank_cache')).toEqual([{ id: 1, name: 'Bank', subjects: [] }])
    expect(await countRows('revlog')).toBe(0)
    expect(await getAppCache('sync_cursors')).toBeNull()
    expect(localStorage.getItem('last_full_sync_at')).toBeNull()
    expect(await countRows('card_progress', 'needs_sync = 1')).toBe(0)
    expect(logs.some((l) => /^\[Sync\] Delta sync failed: .*disk full/.test(l))).toBe(true)
    expect(logs).toContain('[Sync] Lock emergency-released for 2 cards after sync failure.')
  })
})

describe('answers the service should never send', () => {
  const cases: Array<[string, PeerAnswer, RegExp]> = [
    ['a list member of the wrong type', json({ decks: 'all of them' }), /"decks" must be a list/],
    ['a progress entry without its card', json({ decks: [], progress_delta: [{ deck_id: 3, state: 2 }] }), /"progress_delta\[0\]\.card_id" must be a whole number/],
    ['a queue keyed by a name', json({ updated_study_queues: { cells: { cards: [] } } }), /keyed by a numeric id/],
    ['a deck id as text', json({ decks: [{ id: '3', title: 'x' }] }), /"decks\[0\]\.id" must be a whole number/],
    ['an HTML page with status 200', { status: 200, headers: { 'Content-Type': 'text/html' }, body: '<html><body>Welcome</body></html>' }, /JSON|Unexpected token/],
    ['an HTML error page', { status: 502, headers: { 'Content-Type': 'text/html' }, body: '<html><body>Bad gateway</body></html>' }, /API Error 502: <html><body>Bad gateway/],
    ['a list instead of an object', json([1, 2]), /expected a JSON object/],
  ]

  it.each(cases)('%s fails the sync with the reason and loses nothing', async (_name, answer, reason) => {
    await addDecks({ id: 3, title: 'Mine' })
    await addCards(1, 1, 3, { state: 2, stability: 9, last_reviewed: T, needs_sync: 1 })
    await enqueuePulseGrade(gradePayload(1, 3, T))
    await setAppCache('sync_cursors', { last_revlog_id: 9, last_attempt_id: 4 })
    delta = () => answer
    await engine().performFullSync()

    expect(useSyncStore().syncError).toBe(FAILED)
    const failure = logs.find((l) => l.startsWith('[Sync] Delta sync failed:'))
    expect(failure).toMatch(reason)
    expect(await query('SELECT server_id, title FROM decks')).toEqual([{ server_id: 3, title: 'Mine' }])
    expect(await progressOf(1)).toMatchObject({ stability: 9, last_reviewed: T })
    expect(await getAppCache('sync_cursors')).toEqual({ last_revlog_id: 9, last_attempt_id: 4 })
    expect(localStorage.getItem('last_full_sync_at')).toBeNull()
  })

  it("keeps the service's traceback with the failure", async () => {
    delta = () => ({ status: 500, body: JSON.stringify({ status: 'error', message: 'delta exploded', traceback: 'Traceback: build answer' }) })
    await engine().performFullSync()
    expect(useSyncStore()).toMatchObject({ syncError: FAILED, syncTraceback: 'Traceback: build answer' })
    // The next start clears both.
    delta = () => json({})
    await engine().forceSync()
    expect(useSyncStore()).toMatchObject({ syncError: null, syncTraceback: null })
  })
})

describe('applying an answer', () => {
  it('stores every part in its place and finishes the run', async () => {
    await addDecks({ id: 5, title: 'Old deck' })
    await addCards(50, 1, 5)
    await insertAttempts([
      { question: 8, chapter: 10, flagged: true },
      { question: 20, chapter: 11 },
      { question: 21, chapter: 11, needsSync: true },
    ])
    await setAppCache('sync_cursors', { last_revlog_id: 100, last_attempt_id: 50 })
    await keyValueStore.setItem('deck_cache', [{ id: 1 }])
    await keyValueStore.setItem('pending_reviews', [])
    localStorage.setItem('qbank_tree_fetched_at', '1')
    useAuthStore().user = { id: 4, username: 'demo' }
    delta = () =>
      json(
        {
          dashboard: { streak: 3, hibernaculum: { decks: [7] }, user: { nickname: 'Bee' } },
          decks: [{ id: 3, title: 'Cells', new_count: 2 }],
          deleted_deck_ids: [5],
          deck_settings: [{ deck_id: 3, new_cards_per_day: 7, max_reviews_per_day: 70, is_hidden: false }],
          banks: catalogueTree,
          updated_qbank_queues: { 10: { questions: [serviceQuestion(8, { chapter_id: 10 })] } },
          qbank_attempts: [{ id: 60, question_id: 8, chapter_id: 10, selected_option: 'A', is_correct: true, created_at: '2026-12-14T10:00:00Z' }],
          flagged_ids: [9],
          flagged_questions: [serviceQuestion(9, { chapter_id: 10 })],
          reset_chapter_ids: [11],
          propolis: [{ question_id: 30, chapter_id: 10, text_html: '<p>Why?</p>', opt_a: 'x', correct_option: 'A', chosen_option: 'B', error_type: 'misread', created_at: '2026-12-01T00:00:00Z' }],
          revlog_delta: [{ id: 80, server_id: 80, card_id: 50, deck_id: 5, grade: 3 }, { id: 90, server_id: 90, card_id: 51, deck_id: 3, grade: 1 }],
          server_sync_time: 's77',
        },
        { ETag: '"whole-2"' },
      )
    await engine().performFullSync()

    expect(useSyncStore()).toMatchObject({ syncError: null, isSyncing: false })
    expect(await getAppCache('main')).toEqual({ streak: 3, hibernaculum: { decks: [7] }, user: { nickname: 'Bee' } })
    expect(await getAppCache('hibernaculum_cache')).toEqual({ decks: [7] })
    expect(useAuthStore().user).toMatchObject({ id: 4, nickname: 'Bee' })
    expect(await query('SELECT server_id, title FROM decks')).toEqual([{ server_id: 3, title: 'Cells' }])
    expect(await countRows('cards')).toBe(0)
    expect(await query('SELECT deck_server_id, new_cards_per_day FROM deck_settings')).toEqual([{ deck_server_id: 3, new_cards_per_day: 7 }])
    expect(await getAppCache('decks_cache')).toEqual([{ id: 3, title: 'Cells', new_count: 2 }])
    expect(await getAppCache('qbank_cache')).toEqual(catalogueTree)
    expect(localStorage.getItem('qbank_tree_fetched_at')).toBeNull()
    expect(await query('SELECT server_id, chapter_id FROM qbank_questions ORDER BY server_id')).toEqual([
      { server_id: 8, chapter_id: 10 },
      { server_id: 9, chapter_id: 10 },
      { server_id: 30, chapter_id: 10 },
    ])
    // The unsent flag state of question 21 went with the request, so the reset elsewhere clears it too.
    expect(await query('SELECT question_server_id, is_flagged, server_id FROM qbank_attempts ORDER BY question_server_id, id')).toEqual([
      { question_server_id: 8, is_flagged: 0, server_id: null },
      { question_server_id: 8, is_flagged: 0, server_id: 60 },
      { question_server_id: 9, is_flagged: 1, server_id: null },
    ])
    expect(await query('SELECT server_id FROM revlog ORDER BY server_id')).toEqual([{ server_id: 80 }, { server_id: 90 }])
    expect(await getAppCache('sync_cursors')).toEqual({ last_revlog_id: 100, last_attempt_id: 60 })
    expect(await getAppCache('sync_etag')).toBe('"whole-2"')
    expect(await getAppCache('last_progress_sync_time')).toBe('s77')
    expect(usePropolisStore().allRecords).toEqual([
      expect.objectContaining({ question_id: 30, error_type: 'misread', chapter_name: 'Cells', bank_name: 'Entrance Bank', chosen_option_text: '' }),
    ])
    expect(await keyValueStore.getItem('deck_cache')).toBeNull()
    expect(await keyValueStore.getItem('pending_reviews')).toBeNull()
    expect(await keyValueStore.getItem('sync_metadata')).toEqual({ last_success: T, version: '18.22.242' })
    expect(localStorage.getItem('last_full_sync_at')).toBe(String(T))
    expect(useDashboardStore().hiveRefreshTrigger).toBe(1)
    expect(logs).toEqual(
      expect.arrayContaining([
        '[Sync] Pruned 1 deleted deck(s) from local SQLite: [5]',
        '[Sync] Synced 1 historical qbank attempts.',
        '[Sync] Synced 1 flagged question IDs from server.',
        '[Sync] Cleared local attempts for reset chapter 11.',
        '[Sync] Propolis Ward hydrated: 1 records',
        '[Sync] Merged 2 cross-device revlog entries.',
        '[Sync] Delta sync complete. 0 decks, 1 chapters updated.',
      ]),
    )
  })

  it("a profile saved while the answer is on its way is kept over the answer's older copy", async () => {
    const auth = useAuthStore()
    auth.user = { id: 4, username: 'demo', nickname: 'Old' }
    delta = async () => {
      auth.updateUser({ nickname: 'Saved meanwhile' })
      return json({ dashboard: { streak: 1, user: { nickname: 'Old' } } })
    }
    await engine().performFullSync()
    expect(auth.user).toMatchObject({ nickname: 'Saved meanwhile' })
    expect(await getAppCache('main')).toEqual({ streak: 1, user: { nickname: 'Old' } })

    // With no local change meanwhile, the service's copy is taken.
    delta = () => json({ dashboard: { streak: 1, user: { nickname: 'From another device' } } })
    await engine().forceSync()
    expect(auth.user).toMatchObject({ nickname: 'From another device' })
  })

  it('limits saved while the answer is on its way stay until they are sent; hiding still follows the service', async () => {
    await addDecks({ id: 3 }, { id: 4 })
    await queueActions([['deck_settings_update', { deck_id: 3, new_cards_per_day: 9, max_reviews_per_day: 90 }]], T)
    delta = async () => {
      // Saved twice in the settings dialog after the push went out.
      for (const [perDay, reviews] of [[2, 0], [5, 1]]) {
        await run('UPDATE deck_settings SET new_cards_per_day = ?, max_reviews_per_day = ? WHERE deck_server_id = 3', [perDay, reviews])
        await queueActions([['deck_settings_update', { deck_id: 3, new_cards_per_day: perDay, max_reviews_per_day: reviews }]], T + perDay)
      }
      return json({
        decks: [{ id: 3, title: 'Mine' }, { id: 4, title: 'Other' }],
        deck_settings: [
          { deck_id: 3, new_cards_per_day: 9, max_reviews_per_day: 90, is_hidden: true },
          { deck_id: 4, new_cards_per_day: 7, max_reviews_per_day: 70, is_hidden: false },
        ],
      })
    }
    await engine().performFullSync()
    expect(await query('SELECT deck_server_id, new_cards_per_day, max_reviews_per_day, is_hidden FROM deck_settings ORDER BY deck_server_id')).toEqual([
      { deck_server_id: 3, new_cards_per_day: 5, max_reviews_per_day: 1, is_hidden: 1 },
      { deck_server_id: 4, new_cards_per_day: 7, max_reviews_per_day: 70, is_hidden: 0 },
    ])
    expect(await countRows('pending_actions', 'synced = 0')).toBe(2)

    // Once they are sent, the service's answer holds them and is taken as it is.
    delta = () => json({ decks: [{ id: 3, title: 'Mine' }], deck_settings: [{ deck_id: 3, new_cards_per_day: 5, max_reviews_per_day: 1, is_hidden: false }] })
    await engine().forceSync()
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)
    expect(await query('SELECT new_cards_per_day, max_reviews_per_day, is_hidden FROM deck_settings WHERE deck_server_id = 3')).toEqual([
      { new_cards_per_day: 5, max_reviews_per_day: 1, is_hidden: 0 },
    ])
  })

  it.each([
    { name: 'deletions without a deck list', answer: { deleted_deck_ids: [5] }, decks: [5], decksCache: null, legacyGone: false },
    { name: 'an empty deck list', answer: { decks: [], deleted_deck_ids: [5] }, decks: [], decksCache: [], legacyGone: true },
  ])('$name', async ({ answer, decks, decksCache, legacyGone }) => {
    await addDecks({ id: 5 })
    await keyValueStore.setItem('pending_qbank', [1])
    delta = () => json(answer)
    await engine().performFullSync()
    expect((await query<{ server_id: number }>('SELECT server_id FROM decks')).map((d) => d.server_id)).toEqual(decks)
    expect(await getAppCache('decks_cache')).toEqual(decksCache)
    expect(await keyValueStore.getItem('pending_qbank')).toEqual(legacyGone ? null : [1])
  })

  it.each([
    { name: 'an empty flagged list unflags every confirmed attempt', answer: { flagged_ids: [] }, flags: [0, 0] },
    { name: 'no flagged list leaves flags alone', answer: {}, flags: [1, 1] },
  ])('$name', async ({ answer, flags }) => {
    await insertAttempts([{ question: 8, flagged: true }, { question: 9, flagged: true }])
    delta = () => json(answer)
    await engine().performFullSync()
    expect((await query<{ is_flagged: number }>('SELECT is_flagged FROM qbank_attempts ORDER BY question_server_id')).map((r) => r.is_flagged)).toEqual(flags)
  })
})

describe('single loads', () => {
  it('fetch a deck and a chapter; offline, the chapter is not asked for; failures are only logged', async () => {
    const cards = [{ id: 1, deck_id: 3, front: 'f', back: 'b', order: 1, state: 2, stability: 3, last_review: T - DAY }]
    const questions = [serviceQuestion(8, { chapter_id: 0 })]
    const loadsPeer = await startTestPeer((r) =>
      r.url === '/api/mobile/study/fetch/3/' ? json({ cards }) : r.url === '/api/mobile/qbank/fetch/10/' ? json({ questions }) : { status: 500, body: 'no' },
    )
    try {
      const loads = useSyncEngine({ api: { baseUrl: loadsPeer.url } })
      await loads.fetchAndPersistQueue(3)
      await loads.fetchAndPersistQuestions(10)
      await loads.fetchAndPersistQueue(4)
      await loads.fetchAndPersistQuestions(12)
      setOnline(false)
      await loads.fetchAndPersistQuestions(11)
      expect(loadsPeer.seen.map((r) => r.url)).toEqual([
        '/api/mobile/study/fetch/3/',
        '/api/mobile/qbank/fetch/10/',
        '/api/mobile/study/fetch/4/',
        '/api/mobile/qbank/fetch/12/',
      ])
    } finally {
      await loadsPeer.close()
    }
    expect(await progressOf(1)).toMatchObject({ deck_server_id: 3, stability: 3 })
    expect(await query('SELECT server_id, chapter_id FROM qbank_questions')).toEqual([{ server_id: 8, chapter_id: 10 }])
    expect(logs).toEqual(
      expect.arrayContaining([
        '[Sync] Persisted 1 cards for deck 3',
        '[Sync] Persisted 1 questions for chapter 10',
        expect.stringMatching(/^Failed to fetch queue for deck 4 /),
        expect.stringMatching(/^Failed to fetch questions for chapter 12 /),
      ]),
    )
  })

  it('loadPropolisFromDB fills the ward from stored records', async () => {
    await batchUpsertQuestions([serviceQuestion(8, { chapter_id: 10 })], 10)
    await batchUpsertPropolisRecords([{ question_id: 8 }])
    await setAppCache('qbank_cache', catalogueTree)
    await engine().loadPropolisFromDB()
    expect(usePropolisStore().allRecords.map((r) => [r.question_id, r.chapter_name])).toEqual([[8, 'Cells']])
    expect(logs).toContain('[Sync] Propolis cold-boot: 1 records from SQLite')
  })
})
