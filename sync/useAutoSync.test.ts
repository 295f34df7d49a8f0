// Auto-sync as the study pages use it, against a stand-in peer that counts what arrives.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { syncIndicator } from '../app/components/sidebarRules'
import { query, run } from '../store/database'
import { addCards, addDecks } from '../store/flashcardFixtures'
import { countRows, openTestDatabase, wipeTables } from '../store/qbankTestKit'
import { useAuthStore } from './authStore'
import { startTestPeer, type PeerAnswer, type SeenRequest, type TestPeer } from './testPeer'
import { gradePayload, queueActions, setOnline } from './syncTestKit'
import { useSyncStore } from './syncStore'
import { useAutoSync } from './useAutoSync'

const T = Date.now()
let peer: TestPeer
let answer: (request: SeenRequest) => PeerAnswer
const ok: PeerAnswer = { status: 200, headers: { 'Content-Type': 'application/json' }, body: '{}' }

beforeAll(async () => {
  await openTestDatabase('autosync')
  peer = await startTestPeer((r) => answer(r))
})
afterAll(() => peer.close())
beforeEach(async () => {
  setActivePinia(createPinia())
  setOnline(true)
  localStorage.clear()
  await wipeTables()
  peer.seen.length = 0
  answer = () => ok
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const autoSync = () => useAutoSync({ api: { baseUrl: peer.url } })
const sentGrades = () => peer.seen.filter((r) => r.url === '/api/mobile/study/sync/').flatMap((r) => JSON.parse(r.body.toString()).logs as Array<{ card_id: number }>)
const indicatorLabel = () => {
  const store = useSyncStore()
  return syncIndicator({ syncError: store.syncError, isSyncing: store.isSyncing, hasPending: store.hasPending }).label
}
const grade = (card: number) => gradePayload(card, 3, T)

describe('grades', () => {
  it('four grades send nothing; the fifth flushes them all and releases their cards', async () => {
    await addDecks({ id: 3 })
    await addCards(1, 5, 3, { needs_sync: 1, last_reviewed: T })
    const sync = autoSync()
    for (const card of [1, 2, 3, 4]) await sync.pushPulseReview(grade(card))
    expect(peer.seen).toEqual([])
    expect([sync.pendingReviews.value, useSyncStore().pendingPulseCount, indicatorLabel()]).toEqual([4, 4, 'Sync Needed'])

    const entry = grade(5)
    const pushing = sync.pushPulseReview(entry)
    entry.rating = 1 // a later change by the caller does not reach the queue
    await pushing
    expect(sentGrades().map((g) => [g.card_id, (g as { rating?: number }).rating])).toEqual([[1, 3], [2, 3], [3, 3], [4, 3], [5, 3]])
    expect([sync.pendingReviews.value, useSyncStore().pendingPulseCount, indicatorLabel()]).toEqual([0, 0, 'Synced with the Dori'])
    expect(await countRows('card_progress', 'needs_sync = 1')).toBe(0)
  })

  it('offline, every flush from the fifth grade on returns false at once; the first grade back online flushes', async () => {
    const sync = autoSync()
    setOnline(false)
    for (const card of [1, 2, 3, 4, 5, 6]) await sync.pushPulseReview(grade(card))
    expect(await sync.flushPulse()).toBe(false)
    expect(await sync.flushQbank()).toBe(false)
    expect([peer.seen.length, sync.pendingReviews.value]).toEqual([0, 6])

    setOnline(true)
    await sync.pushPulseReview(grade(7))
    expect(sentGrades().map((g) => g.card_id)).toEqual([1, 2, 3, 4, 5, 6, 7])
    expect(sync.pendingReviews.value).toBe(0)
  })

  it('undo removes the newest queued grade, never going below zero; with nothing queued it changes nothing', async () => {
    await addDecks({ id: 3 })
    await addCards(1, 2, 3, { needs_sync: 1 })
    const sync = autoSync()
    await sync.pushPulseReview(grade(1))
    await sync.pushPulseReview(grade(2))
    await sync.popLastPulseReview()
    expect(sync.pendingReviews.value).toBe(1)
    expect((await query<{ payload: string }>('SELECT payload FROM pending_actions')).map((r) => JSON.parse(r.payload).card_id)).toEqual([1])
    expect(await query('SELECT card_server_id, needs_sync FROM card_progress ORDER BY card_server_id')).toEqual([
      { card_server_id: 1, needs_sync: 1 },
      { card_server_id: 2, needs_sync: 0 },
    ])

    // A second instance has counted nothing itself; its counter stays at zero.
    const other = autoSync()
    await other.popLastPulseReview()
    expect([other.pendingReviews.value, useSyncStore().pendingPulseCount]).toEqual([0, 0])
    await other.popLastPulseReview()
    expect(other.pendingReviews.value).toBe(0)
  })
})

describe('answers', () => {
  it('queue with their chapter, record a local attempt, and the fifth flushes', async () => {
    const sync = autoSync()
    for (const question of [1, 2, 3, 4]) {
      await sync.pushQbankLog(7, { question_id: question, selected: 'A', is_correct: question % 2 === 0, is_flagged: false, was_guess: false, time_spent: 5, app_version: '18.22.242' })
    }
    expect(peer.seen).toEqual([])
    expect([sync.pendingQbank.value, useSyncStore().pendingQbankCount]).toEqual([4, 4])
    expect(await countRows('qbank_attempts', 'chapter_id = 7 AND needs_sync = 1')).toBe(4)

    await sync.pushQbankLog(7, { question_id: 5, selected: null, is_correct: false, is_flagged: true, was_guess: false, time_spent: 90 })
    const [request] = peer.seen
    expect(request.url).toBe('/api/mobile/qbank/sync/')
    expect(JSON.parse(request.body.toString())).toMatchObject({ chapter_id: 7, is_final: false })
    expect([sync.pendingQbank.value, await countRows('qbank_attempts', 'needs_sync = 1')]).toEqual([0, 0])
  })
})

describe('failures and the status shown', () => {
  it('a failed flush shows "Sync Error" until the next full sync starts, even after a good flush', async () => {
    await queueActions([['card_action', '{broken']], T)
    const sync = autoSync()
    expect(await sync.flushPulse()).toBe(false)
    expect(useSyncStore().syncError).toMatch(/JSON/)
    expect(console.warn).toHaveBeenCalledWith('Rizad sync flush failed:', expect.any(SyntaxError))

    await run('DELETE FROM pending_actions')
    expect(await sync.flushPulse()).toBe(true)
    expect(indicatorLabel()).toBe('Sync Error')

    answer = (r) => (r.url === '/api/mobile/sync/delta/' ? { status: 200, body: '{}' } : ok)
    useAuthStore().token = 'device-token'
    await sync.performFullSync(true)
    expect(indicatorLabel()).toBe('Synced with the Dori')
  })

  it('flushAll tries without asking the network and leaves the shown error alone', async () => {
    await queueActions([['pulse_grade', grade(1)], ['qbank_answer', { question_id: 1, chapter_id: 4, is_correct: true, is_flagged: false, was_guess: false }]], T)
    const sync = autoSync()
    setOnline(false)
    await sync.flushAll(true)
    expect(peer.seen.map((r) => r.url)).toEqual(['/api/mobile/study/sync/', '/api/mobile/qbank/sync/'])
    expect([sync.pendingReviews.value, sync.pendingQbank.value]).toEqual([0, 0])

    await queueActions([['card_edit', '{broken']], T + 1)
    useSyncStore().setSyncError(null)
    await sync.flushAll()
    expect(console.warn).toHaveBeenCalledWith('flushAll failed:', expect.any(SyntaxError))
    expect(useSyncStore().syncError).toBeNull()
  })

  it('only card actions queued: nothing counts as pending and start-up pushes nothing', async () => {
    await queueActions([['card_action', { card_id: 4, action: 'bury', deck_id: 3 }], ['deck_settings_update', { deck_id: 3, new_cards_per_day: 5, max_reviews_per_day: 9 }]], T)
    const sync = autoSync()
    await sync.loadPending()
    expect([useSyncStore().hasPending, indicatorLabel(), peer.seen.length]).toEqual([false, 'Synced with the Dori', 0])
  })
})

describe('start-up and window events', () => {
  it('loadPending copies the counts and pushes when something is queued and the network is there', async () => {
    await queueActions([['pulse_grade', grade(1)], ['pulse_grade', grade(2)]], T)
    setOnline(false)
    const offline = autoSync()
    await offline.loadPending()
    expect([offline.pendingReviews.value, peer.seen.length]).toEqual([2, 0])

    setOnline(true)
    const online = autoSync()
    await online.loadPending()
    expect(online.pendingReviews.value).toBe(2)
    expect(sentGrades().map((g) => g.card_id)).toEqual([1, 2])
    expect(useSyncStore().pendingPulseCount).toBe(0)
  })

  it('"online" and "beforeunload" push what is pending; the listeners go with the scope that registered them', async () => {
    const added = vi.spyOn(window, 'addEventListener')
    const removed = vi.spyOn(window, 'removeEventListener')
    const scope = effectScope()
    const sync = scope.run(() => autoSync())!
    sync.registerNetworkListeners()
    sync.registerBeforeUnload()

    window.dispatchEvent(new Event('online'))
    window.dispatchEvent(new Event('beforeunload'))
    expect(peer.seen).toEqual([]) // nothing pending

    await queueActions([['pulse_grade', grade(1)]], T)
    await useSyncStore().loadPendingCounts()
    window.dispatchEvent(new Event('online'))
    await vi.waitFor(async () => expect(await countRows('pending_actions', 'synced = 0')).toBe(0))
    await queueActions([['pulse_grade', grade(2)]], T + 1)
    await useSyncStore().loadPendingCounts()
    window.dispatchEvent(new Event('beforeunload'))
    await vi.waitFor(async () => expect(await countRows('pending_actions', 'synced = 0')).toBe(0))
    expect(sentGrades().map((g) => g.card_id)).toEqual([1, 2])

    scope.stop()
    const registered = added.mock.calls.filter(([event]) => event === 'online' || event === 'beforeunload')
    expect(registered.map(([event]) => event)).toEqual(['online', 'beforeunload'])
    for (const [event, handler] of registered) expect(removed).toHaveBeenCalledWith(event, handler)
  })
})
