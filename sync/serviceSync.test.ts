// The sync engine against a private instance of the real study service: bootstrap, throttle,
// Not Modified, grades and answers going up and their effects coming back.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { getAppCache } from '../store/appCache'
import { query, run } from '../store/database'
import { updateProgressAfterGrade } from '../store/cardProgress'
import { countRows, openTestDatabase } from '../store/qbankTestKit'
import { keyValueStore } from '../store/keyValueStore'
import { useDashboardStore } from '../progress/dashboardStore'
import { usePropolisStore } from '../qbank/propolisStore'
import { gradePayload, ownServiceAvailable, setOnline, signIn, startOwnService, type OwnService } from './syncTestKit'
import { useSyncStore } from './syncStore'
import { useAutoSync } from './useAutoSync'
import { useSyncEngine } from './useSyncEngine'

describe.runIf(ownServiceAvailable())('sync with the study service', () => {
  let service: OwnService
  let logs: string[]

  beforeAll(async () => {
    await openTestDatabase('service-sync')
    localStorage.clear()
    await keyValueStore.clear()
    service = await startOwnService()
    setActivePinia(createPinia())
    await signIn(service.student)
  }, 120_000)
  afterAll(() => service?.stop())
  beforeEach(() => {
    setOnline(true)
    logs = []
    const keep = (...args: unknown[]) => logs.push(args.map(String).join(' '))
    vi.spyOn(console, 'log').mockImplementation(keep)
    vi.spyOn(console, 'warn').mockImplementation(keep)
  })

  it('a first sync fills an empty device; the next is throttled; an unchanged answer is Not Modified', async () => {
    const sync = useSyncEngine()
    await sync.performFullSync()
    expect(useSyncStore().syncError).toBeNull()
    expect(await countRows('decks')).toBeGreaterThan(0)
    expect(await countRows('cards')).toBeGreaterThan(0)
    expect(await countRows('card_progress')).toBe(await countRows('cards'))
    expect(await getAppCache('qbank_cache')).toEqual(expect.arrayContaining([expect.objectContaining({ subjects: expect.any(Array) })]))
    expect(await getAppCache('main')).toEqual(expect.any(Object))
    expect(await getAppCache('sync_etag')).toEqual(expect.any(String))
    expect(await getAppCache('sync_cursors')).toEqual({ last_revlog_id: expect.any(Number), last_attempt_id: expect.any(Number) })
    expect(useDashboardStore().hiveRefreshTrigger).toBe(1)
    const lastSuccess = localStorage.getItem('last_full_sync_at')
    expect(lastSuccess).not.toBeNull()

    await sync.performFullSync()
    expect(logs).toContain('[Sync] Throttled — synced recently, skipping')

    // The second pull sends the card tags the first one stored; the third asks exactly what the second did.
    localStorage.removeItem('last_full_sync_at')
    await sync.performFullSync()
    expect(logs).not.toContain('[Sync] 304 Not Modified — Desktop DB is already up to date.')
    localStorage.removeItem('last_full_sync_at')
    await sync.performFullSync()
    expect(logs).toContain('[Sync] 304 Not Modified — Desktop DB is already up to date.')
    expect(localStorage.getItem('last_full_sync_at')).toBeNull()
    expect(useDashboardStore().hiveRefreshTrigger).toBe(2)
  })

  it('grades go up in a quick flush, get their review-log ids, and come back as the merged progress', async () => {
    const cards = await query<{ server_id: number; deck_id: number }>('SELECT server_id, deck_id FROM cards ORDER BY server_id LIMIT 5')
    const at = Date.now()
    const sync = useAutoSync()
    for (const [i, card] of cards.entries()) {
      const payload = gradePayload(card.server_id, card.deck_id, at + i, { stability: 2.5 + i, state: 1 })
      await updateProgressAfterGrade(card.server_id, { state: 1, stability: 2.5 + i, difficulty: 5.1, reps: 1, due: payload.due, last_review: at + i }, 1, at + i)
      await run(
        "INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at, needs_sync, platform) VALUES (?, ?, 3, ?, 1, 'desktop')",
        [card.server_id, card.deck_id, at + i],
      )
      await sync.pushPulseReview(payload)
    }
    expect(sync.pendingReviews.value).toBe(0)
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)
    expect(await countRows('card_progress', 'needs_sync = 1')).toBe(0)
    expect(await countRows('revlog', 'server_id IS NOT NULL AND needs_sync = 0')).toBe(5)

    await useSyncEngine().forceSync()
    expect(useSyncStore().syncError).toBeNull()
    const merged = await query<{ stability: number; state: number }>(
      `SELECT stability, state FROM card_progress WHERE card_server_id IN (${cards.map(() => '?').join(', ')}) ORDER BY card_server_id`,
      cards.map((c) => c.server_id),
    )
    expect(merged).toEqual(cards.map((_, i) => ({ stability: 2.5 + i, state: 1 })))
    // The device's own reviews do not come back as other devices' entries.
    expect(await countRows('revlog')).toBe(5)
  })

  it('answers go up per chapter; the wrong ones come back as mistake records', async () => {
    const banks = (await getAppCache<Array<{ name: string; subjects: Array<{ chapters: Array<{ id: number }> }> }>>('qbank_cache'))!
    const chapter = banks[0].subjects[0].chapters[0].id
    const engine = useSyncEngine()
    await engine.fetchAndPersistQuestions(chapter)
    const questions = await query<{ server_id: number; correct_option: string }>(
      'SELECT server_id, correct_option FROM qbank_questions WHERE chapter_id = ? ORDER BY q_order LIMIT 5',
      [chapter],
    )
    expect(questions).toHaveLength(5)
    const sync = useAutoSync()
    for (const q of questions) {
      await sync.pushQbankLog(chapter, { question_id: q.server_id, selected: 'A', is_correct: false, is_flagged: false, was_guess: false, time_spent: 7, app_version: '18.22.242' })
    }
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)

    await engine.forceSync()
    expect(useSyncStore().syncError).toBeNull()
    expect(await countRows('qbank_attempts', 'chapter_id = ? AND needs_sync = 0', [chapter])).toBe(5)
    expect((await engine.syncPendingActions()).uploaded).toBe(0)
    // Every wrong answer came back as a mistake record, stored and in the ward.
    const ward = usePropolisStore().allRecords
    expect(ward.length).toBeGreaterThan(0)
    expect(await countRows('propolis_records')).toBe(ward.length)
    for (const record of ward) {
      expect(questions.map((q) => q.server_id)).toContain(record.question_id)
      expect(record).toMatchObject({ is_resolved: false, chapter_id: chapter, bank_name: banks[0].name })
    }
  })

  it('offline, the flushes return false and nothing leaves the device', async () => {
    const sync = useAutoSync()
    setOnline(false)
    const [card] = await query<{ server_id: number; deck_id: number }>('SELECT server_id, deck_id FROM cards ORDER BY server_id DESC LIMIT 1')
    await sync.pushPulseReview(gradePayload(card.server_id, card.deck_id, Date.now()))
    expect(await sync.flushPulse()).toBe(false)
    expect(await sync.flushQbank()).toBe(false)
    await useSyncEngine().forceSync()
    expect(logs).toContain('[Sync] Offline — skipping delta sync')
    expect(await countRows('pending_actions', 'synced = 0')).toBe(1)
    setOnline(true)
    expect(await sync.flushPulse()).toBe(true)
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)
  })
})
