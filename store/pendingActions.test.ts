import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setClock } from '../app/clock'
import { query, run } from './database'
import {
  cleanOldActions,
  deleteLastPulseAction,
  enqueueCardAction,
  enqueueCardEdit,
  enqueueChapterReset,
  enqueueDeckSettingsUpdate,
  enqueuePulseGrade,
  enqueueQBankAnswer,
  getOfflineStatsToday,
  getPendingActions,
  markActionsSynced,
} from './pendingActions'
import type { PendingActionRow, PulseGradePayload } from './qbankTypes'
import { DAY_MS, LOCAL_MIDNIGHT, TEST_NOW, TEST_TZ, countRows, fixClock, openTestDatabase, wipeTables } from './qbankTestKit'

const zone = process.env.TZ
process.env.TZ = TEST_TZ

beforeAll(() => openTestDatabase('actions'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => {
  setClock(null)
  process.env.TZ = zone
})

function grade(cardId: number): PulseGradePayload {
  return {
    card_id: cardId,
    deck_id: 3,
    original_state: 0,
    rating: 3,
    state: 1,
    difficulty: 5.1,
    stability: 2.3,
    due: '2026-03-10T02:10:00.000Z',
    elapsed_days: 0,
    step: 1,
    front_time: 4,
    total_time: 9,
    reps_before: 0,
    lapses_before: 0,
    reps_after: 1,
    lapses_after: 0,
    client_interval: '10m',
    app_version: '18.22.242',
    platform: 'desktop',
    is_offline: false,
  }
}

async function allActions(): Promise<PendingActionRow[]> {
  return query<PendingActionRow>('SELECT * FROM pending_actions ORDER BY id')
}

describe('enqueue', () => {
  it.each([
    ['chapter_reset', () => enqueueChapterReset(12), { chapter_id: 12 }],
    ['card_edit', () => enqueueCardEdit(4, '<b>f</b>', 'b'), { card_id: 4, front_html: '<b>f</b>', back_html: 'b' }],
    ['card_action', () => enqueueCardAction(4, 'bury'), { card_id: 4, action: 'bury' }],
    ['card_action', () => enqueueCardAction(3, 'unbury_all', 3), { card_id: 3, action: 'unbury_all', deck_id: 3 }],
    ['deck_settings_update', () => enqueueDeckSettingsUpdate(3, 15), { deck_id: 3, new_cards_per_day: 15, max_reviews_per_day: 9999 }],
    ['deck_settings_update', () => enqueueDeckSettingsUpdate(3, 15, 200), { deck_id: 3, new_cards_per_day: 15, max_reviews_per_day: 200 }],
    ['pulse_grade', () => enqueuePulseGrade(grade(4)), grade(4)],
  ])('queues %s with its payload as JSON text', async (kind, enqueue, payload) => {
    await enqueue()
    const [row] = await allActions()
    expect(row).toMatchObject({ action_type: kind, synced: 0, created_at: TEST_NOW, synced_at: null })
    expect(row.payload).toBe(JSON.stringify(payload))
  })

  it('queues an answer and records it as a local attempt', async () => {
    await enqueueQBankAnswer({ question_id: 8, selected: 'C', is_correct: false, is_flagged: true, was_guess: false, time_spent: 20, app_version: '18.22.242', chapter_id: 10 })
    expect((await allActions()).map((a) => a.action_type)).toEqual(['qbank_answer'])
    const attempts = await query('SELECT question_server_id, selected_option, is_flagged, needs_sync FROM qbank_attempts')
    expect(attempts).toEqual([{ question_server_id: 8, selected_option: 'C', is_flagged: 1, needs_sync: 1 }])
  })

  it('keeps the queued answer when the local attempt cannot be written', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    // No chapter: the attempt row is refused by the table.
    await enqueueQBankAnswer({ question_id: 8, selected: 'C', is_correct: false, is_flagged: false, was_guess: false })
    expect(warn).toHaveBeenCalledWith('Local attempt record failed', expect.anything())
    warn.mockRestore()
    expect(await allActions()).toHaveLength(1)
    expect(await countRows('qbank_attempts')).toBe(0)
  })
})

describe('queue lifecycle', () => {
  it('lists unsynced actions oldest first and marks delivered ones in chunks', async () => {
    const ids = Array.from({ length: 1100 }, (_, i) => i)
    await run(
      `INSERT INTO pending_actions (action_type, payload, created_at) VALUES ${ids.map(() => "('chapter_reset', ?, ?)").join(', ')}`,
      ids.flatMap((i) => [JSON.stringify({ chapter_id: i }), TEST_NOW - i]),
    )
    await run("INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES ('chapter_reset', '{}', 1, 0)")
    const pending = await getPendingActions()
    expect(pending).toHaveLength(1100)
    expect(pending[0].payload).toBe(JSON.stringify({ chapter_id: 1099 }))
    fixClock(TEST_NOW + 1)
    await markActionsSynced(pending.slice(0, 1050).map((a) => a.id))
    expect(await getPendingActions()).toHaveLength(50)
    expect(await countRows('pending_actions', 'synced = 1 AND synced_at = ?', [TEST_NOW + 1])).toBe(1050)
  })

  it('cleanOldActions drops synced actions older than 7 days only', async () => {
    const cases: Array<[string, number, number | null]> = [
      ['synced 6 days ago', 1, TEST_NOW - 6 * DAY_MS],
      ['synced 8 days ago', 1, TEST_NOW - 8 * DAY_MS],
      ['unsynced, queued 30 days ago', 0, null],
    ]
    await run(
      `INSERT INTO pending_actions (action_type, payload, synced, created_at, synced_at) VALUES ${cases.map(() => "('chapter_reset', ?, ?, ?, ?)").join(', ')}`,
      cases.flatMap(([label, synced, syncedAt]) => [JSON.stringify({ label }), synced, TEST_NOW - 30 * DAY_MS, syncedAt]),
    )
    await cleanOldActions()
    expect((await allActions()).map((a) => JSON.parse(a.payload).label)).toEqual(['synced 6 days ago', 'unsynced, queued 30 days ago'])
  })
})

describe('deleteLastPulseAction', () => {
  it('undoes only the later of two grades and releases that card', async () => {
    await run('INSERT INTO card_progress (card_server_id, deck_server_id, needs_sync) VALUES (1, 3, 1), (2, 3, 1)')
    await enqueuePulseGrade(grade(1))
    await enqueueChapterReset(5)
    await enqueuePulseGrade(grade(2))
    await enqueueChapterReset(6)

    const removed = await deleteLastPulseAction()
    expect(removed).toMatchObject({ action_type: 'pulse_grade', payload: JSON.stringify(grade(2)) })
    expect((await allActions()).map((a) => a.action_type)).toEqual(['pulse_grade', 'chapter_reset', 'chapter_reset'])
    const locks = await query('SELECT card_server_id, needs_sync FROM card_progress ORDER BY card_server_id')
    expect(locks).toEqual([
      { card_server_id: 1, needs_sync: 1 },
      { card_server_id: 2, needs_sync: 0 },
    ])
  })

  it('leaves delivered grades alone and answers null when nothing is left to undo', async () => {
    await enqueuePulseGrade(grade(1))
    await markActionsSynced((await allActions()).map((a) => a.id))
    expect(await deleteLastPulseAction()).toBeNull()
    expect(await allActions()).toHaveLength(1)
  })
})

describe('getOfflineStatsToday', () => {
  it('counts unsynced grades and answers queued since local midnight', async () => {
    const queue: Array<[string, number, number]> = [
      ['pulse_grade', LOCAL_MIDNIGHT, 0],
      ['pulse_grade', LOCAL_MIDNIGHT - 1, 0], // yesterday, local time
      ['pulse_grade', TEST_NOW, 1], // already delivered
      ['qbank_answer', LOCAL_MIDNIGHT + 1000, 0],
      ['qbank_answer', TEST_NOW, 0],
      ['chapter_reset', TEST_NOW, 0],
    ]
    await run(
      `INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES ${queue.map(() => "(?, '{}', ?, ?)").join(', ')}`,
      queue.flatMap(([kind, at, synced]) => [kind, synced, at]),
    )
    expect(await getOfflineStatsToday()).toEqual({ pulse_reviews_today: 1, qbank_answers_today: 2 })
  })
})
