import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setClock } from '../app/clock'
import { query, run } from './database'
import { batchUpsertQuestions } from './qbankQuestions'
import {
  batchUpsertQBankAttempts,
  deleteAttemptsForChapter,
  getAllChapterAmberCounts,
  getAllChapterAttemptedCounts,
  getAllChapterCorrectCounts,
  getAttemptsForChapter,
  getUnsyncedAttempts,
  markAttemptsSynced,
  recordAttempt,
} from './qbankAttempts'
import { getRealQBankCounts, type CatalogueBank, type CatalogueChapter } from './qbankCounts'
import type { QBankAttemptRow } from './qbankTypes'
import {
  DAY_MS,
  LOCAL_MIDNIGHT,
  TEST_NOW,
  TEST_TZ,
  fixClock,
  insertAttempts,
  openTestDatabase,
  serviceQuestion,
  wipeTables,
} from './qbankTestKit'

const zone = process.env.TZ
process.env.TZ = TEST_TZ

beforeAll(() => openTestDatabase('attempts'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => {
  setClock(null)
  process.env.TZ = zone
})

async function allAttempts(): Promise<QBankAttemptRow[]> {
  return query<QBankAttemptRow>('SELECT * FROM qbank_attempts ORDER BY id')
}

describe('attempt rows', () => {
  it('records a local answer as unsynced with its defaults', async () => {
    await recordAttempt({ question_id: 5, chapter_id: 10, selected: 'B', is_correct: true, is_flagged: false, was_guess: true, time_spent: 41 })
    await recordAttempt({ question_id: 6, chapter_id: 10, is_correct: false, is_flagged: true, was_guess: false, session_mode: 'sweat' })
    expect(await allAttempts()).toEqual([
      expect.objectContaining({ question_server_id: 5, selected_option: 'B', is_correct: 1, was_guess: 1, is_flagged: 0, time_spent_seconds: 41, session_mode: 'grind', needs_sync: 1, created_at: TEST_NOW, server_id: null }),
      expect.objectContaining({ question_server_id: 6, selected_option: null, is_correct: 0, is_flagged: 1, time_spent_seconds: 0, session_mode: 'sweat' }),
    ])
  })

  it('merges service history by server id, replacing only the answer fields', async () => {
    await batchUpsertQBankAttempts([
      { id: 900, question_id: 5, chapter_id: 10, selected_option: 'C', is_correct: false, time_spent_seconds: 30, session_mode: 'sweat', created_at: '2026-03-01T10:00:00Z' },
      { id: 901, question_id: 6, chapter_id: 10 },
    ])
    await batchUpsertQBankAttempts([
      { id: 900, question_id: 5, chapter_id: 77, selected_option: 'A', is_correct: true, is_flagged: true, time_spent_seconds: 12, session_mode: 'grind', created_at: '2026-03-05T10:00:00Z' },
    ])
    const [first, second] = await allAttempts()
    expect(first).toMatchObject({ server_id: 900, chapter_id: 10, selected_option: 'A', is_correct: 1, is_flagged: 1, time_spent_seconds: 12, session_mode: 'sweat', needs_sync: 0, created_at: Date.parse('2026-03-01T10:00:00Z') })
    expect(second).toMatchObject({ server_id: 901, selected_option: null, is_correct: 0, time_spent_seconds: 0, session_mode: 'grind', created_at: TEST_NOW })
    expect(await allAttempts()).toHaveLength(2)
  })

  it('reads, marks and deletes per chapter', async () => {
    await insertAttempts([
      { question: 1, chapter: 10, at: TEST_NOW - 10, needsSync: true },
      { question: 2, chapter: 10, at: TEST_NOW - 20, needsSync: false },
      { question: 3, chapter: 11, needsSync: true },
    ])
    expect((await getAttemptsForChapter(10)).map((a) => a.question_server_id)).toEqual([2, 1])
    expect((await getUnsyncedAttempts(10)).map((a) => a.question_server_id)).toEqual([1])
    await markAttemptsSynced(10)
    expect(await getUnsyncedAttempts(10)).toEqual([])
    expect(await getUnsyncedAttempts(11)).toHaveLength(1)
    await deleteAttemptsForChapter(10)
    expect((await allAttempts()).map((a) => a.chapter_id)).toEqual([11])
  })
})

describe('chapter count maps', () => {
  it('count attempted (any row), correct (grind only) and amber (stored questions never right)', async () => {
    await batchUpsertQuestions([1, 2, 3, 4].map((id) => serviceQuestion(id, { chapter_id: 10 })), 10)
    await insertAttempts([
      { question: 1, correct: true },
      { question: 1, correct: true },
      { question: 2, correct: false },
      { question: 2, correct: false },
      { question: 3, correct: true, mode: 'sweat' },
      { question: 4, selected: null, flagged: true },
      { question: 50, chapter: 12, correct: false }, // question not stored
    ])
    expect(await getAllChapterAttemptedCounts()).toEqual({ 10: 4, 12: 1 })
    expect(await getAllChapterCorrectCounts()).toEqual({ 10: 1 })
    expect(await getAllChapterAmberCounts()).toEqual({ 10: 2 })
  })
})

function tree(chapters: Array<Record<string, unknown>>, subject: Record<string, unknown> = {}): CatalogueBank[] {
  return [{ id: 1, subjects: [{ id: 2, chapters: chapters as CatalogueChapter[], ...subject }] }]
}

describe('getRealQBankCounts', () => {
  it('lays practice counts of local attempts over the tree and sums them upwards', async () => {
    await insertAttempts([
      { question: 1, chapter: 10, correct: true, at: LOCAL_MIDNIGHT + 60_000 },
      { question: 1, chapter: 10, correct: false, at: LOCAL_MIDNIGHT + 60_000 },
      { question: 2, chapter: 10, correct: false, at: LOCAL_MIDNIGHT - 60_000 }, // yesterday, local time
      { question: 3, chapter: 10, correct: false, mode: '', at: TEST_NOW - 3 * DAY_MS },
      { question: 4, chapter: 10, correct: true, mode: 'Grind', at: TEST_NOW },
      { question: 5, chapter: 10, correct: false, mode: 'sweat' }, // not practice
      { question: 6, chapter: 10, selected: null, flagged: true }, // flag-only marker
      { question: 7, chapter: 11, correct: true, at: LOCAL_MIDNIGHT - 1 },
    ])
    const input = tree([
      { id: 10, attempted: 99, amber: 99, total: 40 },
      { id: '11', total_questions: '25', progress: 9 },
      { id: 12, attempted: 3, correct: 2, amber: 1, progress: 1, pool_counts: { all: 15 } },
    ])
    const result = await getRealQBankCounts(input)
    const [c10, c11, c12] = result[0].subjects![0].chapters!
    expect(c10).toMatchObject({ attempted: 4, correct: 2, amber: 2, progress: 2, total: 40, accuracy: 50 })
    // A chapter with local attempts takes every count locally, even the zero ones.
    expect(c11).toMatchObject({ attempted: 1, correct: 1, amber: 0, progress: 0, total: 25, accuracy: 100 })
    // No local attempts: the service figures stay.
    expect(c12).toMatchObject({ attempted: 3, correct: 2, amber: 1, progress: 1, total: 15, accuracy: 67 })
    expect(result[0].subjects![0]).toMatchObject({ attempted_agg: 8, correct_agg: 5, total_agg: 80 })
    expect(result[0]).toMatchObject({ attempted_agg: 8, correct_agg: 5, total_agg: 80 })
    // The input is not touched.
    expect(input[0].subjects![0].chapters![0]).toEqual({ id: 10, attempted: 99, amber: 99, total: 40 })
  })

  it.each([
    ['total first', { total: 5, total_questions: 6, question_count: 7, pool_counts: { all: 8 } }, 5],
    ['then total_questions', { total_questions: 6, question_count: 7 }, 6],
    ['then question_count', { question_count: '7', pool_counts: { all: 8 } }, 7],
    ['then pool_counts.all', { pool_counts: { all: 8 } }, 8],
    ['a non-number is 0', { total: 'many' }, 0],
    ['nothing is 0', {}, 0],
  ])('chapter total: %s', async (_label, fields, total) => {
    await insertAttempts([{ question: 1, chapter: 99 }])
    const [bank] = await getRealQBankCounts(tree([{ id: 10, ...fields }]))
    expect(bank.subjects![0].chapters![0].total).toBe(total)
  })

  it("keeps the subject's own total_agg when its chapters have no totals", async () => {
    await insertAttempts([{ question: 1, chapter: 10 }])
    const [bank] = await getRealQBankCounts(tree([{ id: 10 }], { total_agg: 120 }))
    expect(bank.subjects![0].total_agg).toBe(120)
    expect(bank.total_agg).toBe(120)
  })

  it('returns the tree unchanged when there are no practice attempts', async () => {
    await insertAttempts([{ question: 6, chapter: 10, selected: null, flagged: true }, { question: 5, chapter: 10, mode: 'sweat' }])
    const input = tree([{ id: 10, attempted: 3 }])
    expect(await getRealQBankCounts(input)).toEqual(input)
  })

  it('normalises the tree from its own figures when the queries fail', async () => {
    await run('ALTER TABLE qbank_attempts RENAME TO qbank_attempts_hidden')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    try {
      const [bank] = await getRealQBankCounts(tree([{ id: 10, attempted: '4', correct: 3, question_count: 9 }, { id: 11 }]))
      expect(warn).toHaveBeenCalledWith('[getRealQBankCounts] Failed:', expect.anything())
      expect(bank.subjects![0].chapters).toEqual([
        { id: 10, attempted: 4, correct: 3, amber: 0, progress: 0, total: 9, accuracy: 75, question_count: 9 },
        { id: 11, attempted: 0, correct: 0, amber: 0, progress: 0, total: 0, accuracy: 0 },
      ])
      expect(bank).toMatchObject({ attempted_agg: 4, correct_agg: 3, total_agg: 9 })
    } finally {
      warn.mockRestore()
      await run('ALTER TABLE qbank_attempts_hidden RENAME TO qbank_attempts')
    }
  })
})
