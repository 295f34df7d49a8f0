// The push against a stand-in peer: it records every request and fails the ones a case names.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { query, run } from '../store/database'
import { countRows, insertAttempts, openTestDatabase, wipeTables } from '../store/qbankTestKit'
import type { PendingActionRow } from '../store/qbankTypes'
import { startTestPeer, type PeerAnswer, type SeenRequest, type TestPeer } from './testPeer'
import { gradePayload, queueActions } from './syncTestKit'
import { useSyncStore } from './syncStore'
import { useSyncEngine } from './useSyncEngine'

const T = Date.UTC(2026, 11, 15, 8, 0)
let peer: TestPeer
// Decides each answer; the default accepts everything.
let answer: (request: SeenRequest) => PeerAnswer | Promise<PeerAnswer>
const ok: PeerAnswer = { status: 200, headers: { 'Content-Type': 'application/json' }, body: '{"status":"success"}' }

beforeAll(async () => {
  await openTestDatabase('push')
  peer = await startTestPeer((request) => answer(request))
})
afterAll(() => peer.close())
beforeEach(async () => {
  setActivePinia(createPinia())
  await wipeTables()
  peer.seen.length = 0
  answer = () => ok
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

const engine = () => useSyncEngine({ api: { baseUrl: peer.url } })
const body = (r: SeenRequest) => JSON.parse(r.body.toString()) as Record<string, unknown>
const requests = () => peer.seen.map((r) => `${r.method} ${r.url}`)
const unsynced = async () => (await query<PendingActionRow>('SELECT * FROM pending_actions WHERE synced = 0 ORDER BY id')).map((a) => a.action_type)
const grades = (count: number, firstCard = 1) =>
  Array.from({ length: count }, (_, i): [string, unknown] => ['pulse_grade', gradePayload(firstCard + i, 3, T)])
const answerFor = (question: number, chapter: number, extra: Record<string, unknown> = {}): [string, unknown] => [
  'qbank_answer',
  { question_id: question, selected: 'B', is_correct: false, is_flagged: true, was_guess: false, time_spent: 12, app_version: '18.22.242', chapter_id: chapter, ...extra },
]

describe('push', () => {
  it('an empty queue sends nothing but still drops week-old confirmed actions', async () => {
    await run("INSERT INTO pending_actions (action_type, payload, synced, created_at, synced_at) VALUES ('pulse_grade', '{}', 1, 0, ?), ('pulse_grade', '{}', 1, 0, ?)", [
      Date.now() - 8 * 86_400_000,
      Date.now() - 86_400_000,
    ])
    expect(await engine().syncPendingActions()).toEqual({ uploaded: 0, errors: 0, pulseCardIds: [] })
    expect(peer.seen).toEqual([])
    expect(await countRows('pending_actions')).toBe(1)
  })

  it.each([
    { failing: null, sizes: [500, 500, 1], uploaded: 1001, errors: 0, left: 0 },
    { failing: 2, sizes: [500, 500], uploaded: 500, errors: 500, left: 501 },
  ])('1,001 grades go as batches of 500 (failing batch $failing)', async ({ failing, sizes, uploaded, errors, left }) => {
    await queueActions(grades(1001), T)
    let batch = 0
    answer = () => (++batch === failing ? { status: 500, body: '{"message":"boom"}' } : ok)
    const result = await engine().syncPendingActions()
    expect(peer.seen.map((r) => (body(r).logs as unknown[]).length)).toEqual(sizes)
    expect(requests().every((r) => r === 'POST /api/mobile/study/sync/')).toBe(true)
    expect(result).toMatchObject({ uploaded, errors })
    expect(result.pulseCardIds).toEqual(Array.from({ length: uploaded }, (_, i) => i + 1))
    expect((await unsynced()).length).toBe(left)
    expect(useSyncStore().pendingPulseCount).toBe(left)
    // The grade entry is the stored payload, unchanged.
    expect((body(peer.seen[0]).logs as unknown[])[0]).toEqual(gradePayload(1, 3, T))
  })

  it("gives pushed review-log rows the service's ids", async () => {
    await run(
      `INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at, needs_sync, platform) VALUES
        (1, 3, 3, ?, 1, 'desktop'), (1, 3, 1, ?, 1, 'desktop'), (2, 3, 3, ?, 1, 'desktop')`,
      [T, T + 1, T],
    )
    await queueActions(grades(2), T)
    answer = () => ({ status: 200, body: JSON.stringify({ review_log_ids: [{ server_id: 71, card_id: 1 }, { server_id: 72, card_id: 2 }] }) })
    await engine().syncPendingActions()
    const rows = await query<{ card_server_id: number; server_id: number | null; needs_sync: number }>(
      'SELECT card_server_id, server_id, needs_sync FROM revlog ORDER BY id',
    )
    expect(rows).toEqual([
      { card_server_id: 1, server_id: 71, needs_sync: 0 },
      { card_server_id: 1, server_id: null, needs_sync: 1 },
      { card_server_id: 2, server_id: 72, needs_sync: 0 },
    ])
  })

  it.each([
    { failChapter: null, uploaded: 5, errors: 0 },
    { failChapter: 7, uploaded: 3, errors: 2 },
  ])('answers go per chapter in ascending order, before the chapter reset (failing $failChapter)', async ({ failChapter, uploaded, errors }) => {
    await insertAttempts([{ question: 1, chapter: 12, needsSync: true }, { question: 2, chapter: 7, needsSync: true }])
    await queueActions(
      [answerFor(1, 12), answerFor(2, 7), answerFor(3, 12, { selected: null, is_flagged: false, was_guess: true }), answerFor(4, 7), ['chapter_reset', { chapter_id: 7 }], answerFor(5, 12)],
      T,
    )
    answer = (r) => (failChapter !== null && r.url.endsWith('/qbank/sync/') && body(r).chapter_id === failChapter ? { status: 502, body: '<html>Bad gateway</html>' } : ok)
    const result = await engine().syncPendingActions()

    expect(requests()).toEqual(['POST /api/mobile/qbank/sync/', 'POST /api/mobile/qbank/sync/', 'POST /api/mobile/qbank/restart/7/'])
    expect(peer.seen.slice(0, 2).map(body)).toEqual([
      {
        chapter_id: 7,
        is_final: false,
        answers: [
          { question_id: 2, selected: 'B', time_spent: 12, is_flagged: true, was_guess: false },
          { question_id: 4, selected: 'B', time_spent: 12, is_flagged: true, was_guess: false },
        ],
      },
      {
        chapter_id: 12,
        is_final: false,
        answers: [
          { question_id: 1, selected: 'B', time_spent: 12, is_flagged: true, was_guess: false },
          { question_id: 3, selected: null, time_spent: 12, is_flagged: false, was_guess: true },
          { question_id: 5, selected: 'B', time_spent: 12, is_flagged: true, was_guess: false },
        ],
      },
    ])
    expect(peer.seen[2].body.length).toBe(0)
    expect(result).toMatchObject({ uploaded: uploaded + 1, errors, pulseCardIds: [] })
    expect(await unsynced()).toEqual(failChapter ? ['qbank_answer', 'qbank_answer'] : [])
    // A confirmed chapter's local attempts are confirmed with it.
    expect(await countRows('qbank_attempts', 'needs_sync = 1')).toBe(failChapter ? 1 : 0)
    expect(useSyncStore().pendingQbankCount).toBe(errors)
  })

  it('marks only the last batch of a chapter final, and only when an answer asked for it', async () => {
    const many = Array.from({ length: 501 }, (_, i) => answerFor(i + 1, 9, i === 3 ? { is_final: true } : {}))
    await queueActions([...many, answerFor(900, 8)], T)
    await engine().syncPendingActions()
    expect(peer.seen.map((r) => [body(r).chapter_id, (body(r).answers as unknown[]).length, body(r).is_final])).toEqual([
      [8, 1, false],
      [9, 500, false],
      [9, 1, true],
    ])
  })

  it('sends the other kinds one by one in their fixed order; a failure is counted and the rest go on', async () => {
    await queueActions(
      [
        ['deck_settings_update', { deck_id: 3, new_cards_per_day: 15, max_reviews_per_day: 200 }],
        ['card_action', { card_id: 40, action: 'mark' }],
        ['legacy_kind', { x: 1 }],
        ['card_edit', { card_id: 41, front_html: '<b>f</b>', back_html: 'b' }],
        ['card_action', { card_id: 3, action: 'unbury_all', deck_id: 3 }],
        ['chapter_reset', { chapter_id: 4 }],
        ...grades(1),
      ],
      T,
    )
    answer = (r) => (r.url === '/api/mobile/admin/card/41/' ? { status: 403, body: '{"message":"Superuser only"}' } : ok)
    const result = await engine().syncPendingActions()
    expect(peer.seen.map((r) => [r.method, r.url, r.body.length ? body(r) : null])).toEqual([
      ['POST', '/api/mobile/study/sync/', { logs: [gradePayload(1, 3, T)] }],
      ['POST', '/api/mobile/qbank/restart/4/', null],
      ['PUT', '/api/mobile/admin/card/41/', { front_html: '<b>f</b>', back_html: 'b' }],
      ['POST', '/api/mobile/study/card/action/', { card_id: 40, action: 'mark' }],
      ['POST', '/api/mobile/study/card/action/', { card_id: 3, action: 'unbury_all', deck_id: 3 }],
      ['POST', '/api/mobile/deck/3/options/', { new_cards_per_day: 15, max_reviews_per_day: 200 }],
    ])
    expect(result).toEqual({ uploaded: 5, errors: 1, pulseCardIds: [1] })
    expect(await unsynced()).toEqual(['legacy_kind', 'card_edit'])
  })

  it('an unreadable payload ends the push after what was sent, and reaches the caller', async () => {
    await queueActions([...grades(2), ['card_action', '{not json'], ['deck_settings_update', { deck_id: 3, new_cards_per_day: 1, max_reviews_per_day: 2 }]], T)
    await expect(engine().syncPendingActions()).rejects.toThrow(SyntaxError)
    expect(requests()).toEqual(['POST /api/mobile/study/sync/'])
    expect(await unsynced()).toEqual(['card_action', 'deck_settings_update'])
  })
})

describe('overlapping pushes', () => {
  it('a push asked for while one runs waits for it and never sends an action twice', async () => {
    await queueActions(grades(3), T)
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    let first = true
    answer = () => {
      if (!first) return ok
      first = false
      return held.then(() => ok)
    }
    const sync = engine()
    const running = sync.syncPendingActions()
    await vi.waitFor(() => expect(peer.seen).toHaveLength(1))
    // A grade made while the first push is on the wire, and two more pushes asked for.
    await queueActions(grades(1, 50), T + 10)
    const second = sync.syncGradesOnly()
    const third = engine().syncPendingActions()
    release()
    const results = await Promise.all([running, second, third])

    const sent = peer.seen.flatMap((r) => (body(r).logs as Array<{ card_id: number }>).map((l) => l.card_id))
    expect(sent).toEqual([1, 2, 3, 50])
    expect(results.map((r) => r.pulseCardIds)).toEqual([[1, 2, 3], [50], [50]])
    expect(await unsynced()).toEqual([])
  })
})
