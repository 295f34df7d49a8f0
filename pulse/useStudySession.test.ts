// Study sessions against the real database through the bridge, offline so nothing reaches the service
// (one cram case sends its positions to a stand-in peer that answers late).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { useDashboardStore } from '../progress/dashboardStore'
import { openDatabaseForTest, query, run } from '../store/database'
import { DAY, NOW, START_OF_TODAY, addCard, addCards, addDecks, clearFlashcardTables } from '../store/flashcardFixtures'
import { getCramSession, saveCramSession } from '../store/cramRuns'
import type { ProgressRow } from '../store/flashcardTypes'
import { startTestPeer } from '../sync/testPeer'
import { useApi } from '../sync/useApi'
import { useAutoSync } from '../sync/useAutoSync'
import { liveCountsSettled } from './dashboardLink'
import { useStudySession, type StudySessionOptions } from './useStudySession'

const HOUR = 3_600_000
let clock = NOW
let online = true
let scope = effectScope()
const toasts: string[] = []

beforeAll(async () => {
  expect(await openDatabaseForTest('study-session.db')).toBe(true)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
})
beforeEach(async () => {
  clock = NOW
  online = false
  toasts.length = 0
  setClock(() => clock)
  setActivePinia(createPinia())
  await clearFlashcardTables()
  scope = effectScope()
})
afterEach(() => {
  scope.stop()
  vi.restoreAllMocks()
})
afterAll(() => {
  setClock(null)
  online = true
})

function session(options: Partial<StudySessionOptions> = {}) {
  const s = scope.run(() =>
    useStudySession({ deckId: 1, toast: (m) => toasts.push(m), alert: () => {}, isVisible: () => true, ...options }),
  )
  if (!s) throw new Error('no scope')
  return s
}

const pendingGrades = async () =>
  (await query<{ payload: string }>("SELECT payload FROM pending_actions WHERE action_type = 'pulse_grade' ORDER BY id")).map(
    (r) => JSON.parse(r.payload) as Record<string, unknown>,
  )
const progress = async (id: number) => (await query<ProgressRow>('SELECT * FROM card_progress WHERE card_server_id = ?', [id]))[0]

describe('normal session', () => {
  it('starts from the local queue: clozes once, learning due later today, no reviews under a limit of 0', async () => {
    await addDecks({ id: 1, newCount: 1, newPerDay: 5, maxReviews: 0 })
    await addCards(10, 3, 1, { parent_card_id: 900 })
    await addCard(20, 1, { state: 1, due: START_OF_TODAY + 23.5 * HOUR })
    await addCard(21, 1, { state: 1, due: START_OF_TODAY + DAY + 0.5 * HOUR })
    await addCard(30, 1, { state: 2, due: NOW - HOUR, stability: 5, last_reviewed: NOW - 5 * DAY })
    const s = session()
    await s.start()
    expect(s.queue.value.map((c) => c.id)).toEqual([20, 10])
    expect(s.counts.value).toEqual({ new: 1, learn: 1, due: 0 })
    expect(s.loading.value).toBe(false)
    expect(s.timerRunning()).toBe(true)
  })

  it('offline with too few new cards keeps the local queue and says so; offline and empty shows nothing', async () => {
    await addDecks({ id: 1, newCount: 5 }, { id: 2, newCount: 0 })
    await addCard(10, 1)
    const s = session()
    await s.start()
    expect(s.queue.value).toHaveLength(1)
    expect(toasts).toContain('Showing local cards only (Offline)')

    const empty = session({ deckId: 2 })
    await empty.start()
    expect(empty.queue.value).toHaveLength(0)
    expect(empty.complete.value).toBe(false)
  })

  it('re-appends a card graded Again until a grade puts it beyond 8 hours, writing progress and one pending grade each', async () => {
    await addDecks({ id: 1, newCount: 1, newPerDay: 5 })
    await addCard(10, 1)
    const s = session()
    await s.start()
    const grades = [1, 3, 3] as const
    for (const g of grades) {
      expect(s.current.value?.id).toBe(10)
      s.showAnswer()
      await s.grade(g)
      clock += 15 * 60_000
    }
    expect(s.queue.value).toHaveLength(3)
    expect(s.complete.value).toBe(true)
    expect(s.timerRunning()).toBe(false)

    const row = await progress(10)
    expect(row.state).toBe(2)
    expect(row.needs_sync).toBe(1)
    expect(row.due - row.last_reviewed!).toBeGreaterThan(8 * HOUR)
    expect(row.first_studied_at).toBe(NOW)

    await vi.waitFor(async () => expect((await pendingGrades()).map((p) => p.rating)).toEqual([1, 3, 3]))
    const sent = await pendingGrades()
    expect(sent[0]).toMatchObject({ card_id: 10, deck_id: 1, original_state: 0, state: 1, reps_before: 0, reps_after: 1, platform: 'desktop', is_offline: true, app_version: '18.22.242' })
    expect(sent[1]).toMatchObject({ original_state: 1, reps_before: 1 })
    expect(typeof sent[0].due).toBe('string')
  })

  it('a Review card graded Good is not requeued; grading buries its cloze siblings until tomorrow', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCards(10, 2, 1, { state: 2, due: NOW - HOUR, stability: 10, difficulty: 5, last_reviewed: NOW - 10 * DAY, parent_card_id: 900 })
    const s = session()
    await s.start()
    expect(s.queue.value.map((c) => c.id)).toEqual([10])
    s.showAnswer()
    await s.grade(3)
    expect(s.queue.value).toHaveLength(1)
    expect((await progress(11)).buried_until).toBe(START_OF_TODAY + DAY)
  })

  it('undo puts the card back at its index, keeps the appended copy and removes the newest pending grade', async () => {
    await addDecks({ id: 1, newCount: 2, newPerDay: 5 })
    await addCards(10, 2, 1)
    const s = session()
    await s.start()
    s.showAnswer()
    await s.grade(1)
    expect(s.queue.value.map((c) => c.id)).toEqual([10, 11, 10])
    expect(s.queue.value[2].state).toBe(1)
    // Queueing runs behind the grade; undo waits for it.
    await vi.waitFor(async () => expect(await pendingGrades()).toHaveLength(1))

    await s.undo()
    expect(s.cursor.value).toBe(0)
    expect(s.revealed.value).toBe(false)
    expect(s.queue.value.map((c) => [c.id, c.state])).toEqual([
      [10, 0],
      [11, 0],
      [10, 1],
    ])
    expect(await pendingGrades()).toHaveLength(0)
    expect((await progress(10)).needs_sync).toBe(0)
    expect(toasts).toContain('Grade undone')

    // Nothing left to undo: nothing happens.
    await s.undo()
    expect(s.cursor.value).toBe(0)
  })

  it('each grade leaves one unconfirmed review-log row with the schedule it replaced; undo takes back the newest', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCard(10, 1, { state: 2, due: NOW - HOUR, stability: 10, difficulty: 5, last_reviewed: NOW - 10 * DAY })
    await addCard(11, 1, { state: 2, due: NOW - HOUR, stability: 4, difficulty: 6, last_reviewed: NOW - 4 * DAY })
    const s = session()
    await s.start()
    clock += 7000
    s.showAnswer()
    clock += 3000
    await s.grade(3)
    s.showAnswer()
    await s.grade(1)
    const rows = await query<Record<string, unknown>>('SELECT * FROM revlog ORDER BY id')
    expect(rows.map((r) => [r.card_server_id, r.grade, r.state_before, r.state_after, r.server_id, r.needs_sync])).toEqual([
      [10, 3, 2, 2, null, 1],
      [11, 1, 2, 3, null, 1],
    ])
    const first = await progress(10)
    expect(rows[0]).toMatchObject({
      deck_server_id: 1,
      stability_before: 10,
      difficulty_before: 5,
      stability_after: first.stability,
      difficulty_after: first.difficulty,
      interval_after: first.interval_days,
      reviewed_at: NOW + 10_000,
      was_offline: 1,
      platform: 'desktop',
    })

    await vi.waitFor(async () => expect(await pendingGrades()).toHaveLength(2))
    const [sent] = await pendingGrades()
    expect([rows[0].front_seconds, rows[0].back_seconds]).toEqual([sent.front_time, Number(sent.total_time) - Number(sent.front_time)])
    await s.undo()
    expect((await query<{ card_server_id: number }>('SELECT card_server_id FROM revlog')).map((r) => r.card_server_id)).toEqual([10])
  })

  it('undo after the last card reopens the session and restarts the clock', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCard(10, 1, { state: 2, due: NOW - HOUR, stability: 10, difficulty: 5, last_reviewed: NOW - 10 * DAY })
    const s = session()
    await s.start()
    await s.grade(4)
    await nextTick()
    expect(s.complete.value).toBe(true)
    expect(s.timerRunning()).toBe(false)
    await s.undo()
    await nextTick()
    expect(s.complete.value).toBe(false)
    expect(s.timerRunning()).toBe(true)
  })

  it('later, bury and suspend take the current card out of the way', async () => {
    await addDecks({ id: 1, newCount: 3, newPerDay: 5 })
    await addCards(10, 3, 1)
    const s = session()
    await s.start()
    s.later()
    expect(s.queue.value.map((c) => c.id)).toEqual([11, 12, 10])
    await s.bury()
    await s.suspend()
    expect(s.queue.value.map((c) => c.id)).toEqual([10])
    expect(s.cursor.value).toBe(0)
    expect((await progress(11)).buried_until).toBe(START_OF_TODAY + DAY)
    expect((await progress(12)).is_suspended).toBe(1)
    const actions = await query<{ payload: string }>("SELECT payload FROM pending_actions WHERE action_type = 'card_action' ORDER BY id")
    expect(actions.map((a) => JSON.parse(a.payload).action)).toEqual(['bury', 'suspend'])
    expect(toasts).toEqual(expect.arrayContaining(['Card moved to end of session', 'Buried until tomorrow', 'Card suspended']))
  })

  it('counts only visible seconds: hidden ticks add nothing, shown ones go to the face on screen', async () => {
    let visible = false
    await addDecks({ id: 1, newCount: 1, newPerDay: 5 })
    await addCard(10, 1)
    const s = session({ isVisible: () => visible })
    await s.start()
    // Ticks are driven by hand here.
    s.stopTimer()
    s.tick()
    s.tick()
    expect([s.totalSeconds.value, s.frontSeconds.value, s.backSeconds.value]).toEqual([0, 0, 0])
    visible = true
    s.tick()
    s.showAnswer()
    s.tick()
    s.tick()
    expect([s.totalSeconds.value, s.frontSeconds.value, s.backSeconds.value]).toEqual([3, 1, 2])
    await s.grade(3)
    await vi.waitFor(async () => expect((await pendingGrades())[0]).toMatchObject({ front_time: 1, total_time: 3 }))
    expect([s.frontSeconds.value, s.backSeconds.value, s.totalSeconds.value]).toEqual([0, 0, 3])
  })
})

describe('grades behind the shown card', () => {
  const REVIEW = { state: 2, due: NOW - HOUR, stability: 10, difficulty: 5, last_reviewed: NOW - 10 * DAY }

  it('quick grades show each next card at once and land in order; an undo right behind them takes only the newest', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCards(10, 4, 1, REVIEW)
    const s = session()
    await s.start()
    const ids = s.queue.value.map((c) => c.id)
    const shown: number[] = []
    for (const g of [3, 4, 2] as const) {
      void s.grade(g)
      shown.push(s.current.value!.id)
    }
    void s.undo()
    expect(shown).toEqual(ids.slice(1, 4))
    expect(s.current.value?.id).toBe(ids[2])

    await s.writesSettled()
    expect((await pendingGrades()).map((p) => [p.card_id, p.rating])).toEqual([
      [ids[0], 3],
      [ids[1], 4],
    ])
    // Undo keeps the stored schedule but releases the undone card's lock.
    expect([(await progress(ids[1])).needs_sync, (await progress(ids[2])).needs_sync]).toEqual([1, 0])
    expect((await progress(ids[2])).last_reviewed).toBe(NOW)
  })

  it('quick grades refresh the dashboard counts one refresh at a time and end on the final figures', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCards(10, 5, 1, REVIEW)
    const dashboard = useDashboardStore()
    let calls = 0
    let running = 0
    let most = 0
    dashboard.$onAction(({ name, after, onError }) => {
      if (name !== 'patchWithLiveData') return
      calls++
      most = Math.max(most, ++running)
      after(() => running--)
      onError(() => running--)
    })
    const s = session()
    await s.start()
    for (let i = 0; i < 5; i++) void s.grade(3)
    await s.writesSettled()
    await liveCountsSettled()
    expect(most).toBe(1)
    expect(calls).toBeLessThan(5)
    expect(dashboard.reviewCount).toBe(0)
  })

  it('leaving waits for the grades still being written', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCards(10, 3, 1, REVIEW)
    let left = false
    const s = session({ leave: () => void (left = true) })
    await s.start()
    for (let i = 0; i < 3; i++) void s.grade(3)
    await s.exit()
    expect(left).toBe(true)
    expect(await pendingGrades()).toHaveLength(3)
  })

  it('a grade whose write fails stores nothing, says so and comes back; the grade after it still lands', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCards(10, 3, 1, REVIEW)
    const alerts: string[] = []
    const s = session({ alert: (t) => alerts.push(t) })
    await s.start()
    const [first, second] = s.queue.value.map((c) => c.id)
    const before = await progress(first)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await run(`CREATE TEMP TRIGGER grade_fails BEFORE UPDATE OF first_studied_at ON card_progress WHEN NEW.card_server_id = ${first}
      BEGIN SELECT RAISE(ABORT, 'disk is full'); END`)
    try {
      const failing = s.grade(3)
      const next = s.grade(4)
      await Promise.all([failing, next])
    } finally {
      await run('DROP TRIGGER IF EXISTS temp.grade_fails')
    }
    expect(alerts).toHaveLength(1)
    expect(alerts[0]).toMatch(/^Error grading card: .*disk is full/)
    expect(toasts).toContain(alerts[0])
    expect(s.current.value?.id).toBe(first)
    expect(s.undoStack.value.map((r) => r.card.id)).toEqual([second])
    // One transaction: the schedule written before the failing statement is rolled back too.
    expect(await progress(first)).toEqual(before)
    expect((await pendingGrades()).map((p) => p.card_id)).toEqual([second])
  })
})

describe('sending queued grades', () => {
  it('runs beside the next grades, whose writes do not wait for the network; undo lets a send finish first', async () => {
    await addDecks({ id: 1, newCount: 7, newPerDay: 10 })
    await addCards(10, 7, 1)
    let release = (): void => {}
    const gate = new Promise<void>((r) => (release = r))
    const peer = await startTestPeer(async (r) => {
      if (r.method === 'POST') await gate
      return { status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ status: 'success', review_log_ids: [] }) }
    })
    const unsent = async () => (await query<{ n: number }>("SELECT COUNT(*) AS n FROM pending_actions WHERE synced = 0"))[0].n
    try {
      online = true
      const s = session({ api: useApi({ baseUrl: peer.url }), autoSync: useAutoSync({ api: { baseUrl: peer.url } }) })
      await s.start()
      for (let i = 0; i < 6; i++) {
        s.showAnswer()
        await s.grade(4)
      }
      // The fifth grade started a send the peer holds; the sixth grade's writes landed anyway.
      await vi.waitFor(() => expect(peer.seen.filter((r) => r.method === 'POST')).toHaveLength(1))
      expect(await unsent()).toBe(6)
      expect(await query('SELECT id FROM revlog')).toHaveLength(6)

      const undone = s.undo()
      await new Promise((r) => setTimeout(r, 300))
      expect(await unsent()).toBe(6)
      release()
      await undone
      // What the send carried stays (it drains the queue, so the sixth may have gone too); an
      // undone grade it did not carry is gone with its review-log row.
      const carried = peer.seen
        .filter((r) => r.method === 'POST')
        .reduce((n, r) => n + (JSON.parse(r.body.toString()) as { logs: unknown[] }).logs.length, 0)
      expect(carried).toBeGreaterThanOrEqual(5)
      expect(await unsent()).toBe(0)
      expect(await pendingGrades()).toHaveLength(carried)
      expect(await query('SELECT id FROM revlog')).toHaveLength(carried)
    } finally {
      release()
      await peer.close()
    }
  })
})

describe('cram session', () => {
  it('writes nothing to progress or the queue, saves the position and drops it at the end', async () => {
    await addDecks({ id: 1 })
    await addCards(10, 2, 1, { state: 2, stability: 3, difficulty: 5, due: NOW + 5 * DAY, last_reviewed: NOW - DAY })
    const before = await progress(10)
    const s = session({ mode: 'cram' })
    await s.start()
    expect(s.queue.value.map((c) => c.id)).toEqual([10, 11])
    expect((await getCramSession(1, 'all'))?.cursor_index).toBe(0)

    await s.grade(1)
    expect(s.queue.value).toHaveLength(2)
    expect((await getCramSession(1, 'all'))?.cursor_index).toBe(1)
    await s.grade(3)
    expect(s.complete.value).toBe(true)
    expect(await getCramSession(1, 'all')).toBeNull()

    expect(await progress(10)).toEqual(before)
    expect(await pendingGrades()).toHaveLength(0)
    expect(await query('SELECT id FROM revlog')).toHaveLength(0)
    await s.undo()
    expect(await pendingGrades()).toHaveLength(0)
    expect(s.cursor.value).toBe(1)
  })

  it('offers a saved run; resuming with a cursor past the remaining cards ends at once and forgets the run', async () => {
    await addDecks({ id: 1 })
    await addCards(10, 2, 1)
    await saveCramSession(1, 'all', 'order', 3, 4, [11, 99, 10, 98])
    const s = session({ mode: 'cram' })
    await s.start()
    expect(s.resumeCandidate.value?.card_ids).toEqual([11, 99, 10, 98])
    await s.resumeCram()
    expect(s.queue.value.map((c) => c.id)).toEqual([11, 10])
    expect(s.complete.value).toBe(true)
    expect(await getCramSession(1, 'all')).toBeNull()
  })

  it('sends its positions to the service one at a time, so the end of the run is the last word', async () => {
    await addDecks({ id: 1 })
    await addCards(10, 2, 1)
    let release = (): void => {}
    const gate = new Promise<void>((r) => (release = r))
    const peer = await startTestPeer(async (r) => {
      if (r.method === 'POST') await gate
      return { status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ status: 'success', session: null }) }
    })
    try {
      online = true
      const api = useApi({ baseUrl: peer.url })
      const s = session({ mode: 'cram', api })
      await s.start()
      await s.grade(3)
      await s.grade(3)
      expect(s.complete.value).toBe(true)
      const posts = () => peer.seen.filter((r) => r.method === 'POST').map((r) => [r.url, JSON.parse(r.body.toString()).cursor_index])
      // Nothing more has gone out while the first is unanswered, though a later request got through.
      await api.get('/api/mobile/profile/')
      expect(posts()).toEqual([['/api/mobile/cram-session/save/', 0]])
      release()
      await vi.waitFor(() =>
        expect(posts()).toEqual([
          ['/api/mobile/cram-session/save/', 0],
          ['/api/mobile/cram-session/save/', 1],
          ['/api/mobile/cram-session/delete/', undefined],
        ]),
      )
    } finally {
      release()
      await peer.close()
    }
  })

  it('an empty marked list returns to the deck list with its message', async () => {
    await addDecks({ id: 1 })
    await addCard(10, 1)
    let left = false
    const leave = (): void => {
      left = true
    }
    const s = session({ mode: 'cram', filter: 'marked', leave })
    await s.start()
    expect(left).toBe(true)
    expect(toasts).toContain('No marked cards in this deck')
  })
})
