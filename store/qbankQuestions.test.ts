import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { query } from './database'
import {
  batchUpsertQuestions,
  generateSwarmMock,
  getAmberQuestionsForChapter,
  getQuestionCount,
  getQuestionsForChapter,
  getQuestionsSyncedAt,
  mockPaperSize,
} from './qbankQuestions'
import type { QBankQuestionRow } from './qbankTypes'
import { TEST_NOW, fixClock, insertAttempts, openTestDatabase, serviceQuestion, wipeTables } from './qbankTestKit'

async function stored(id: number): Promise<QBankQuestionRow> {
  const rows = await query<QBankQuestionRow>('SELECT * FROM qbank_questions WHERE server_id = ?', [id])
  return rows[0]
}

beforeAll(() => openTestDatabase('questions'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => setClock(null))

describe('batchUpsertQuestions', () => {
  it('stores service fields with their defaults', async () => {
    await batchUpsertQuestions(
      [
        { id: 1, chapter_id: 10, text_html: 'x', is_pyq: true, pyq_year: 2021, has_flashcards: 0, subject: 'Bio' },
        { id: 2 },
      ],
      7,
    )
    expect(await stored(1)).toMatchObject({
      chapter_id: 10,
      text_html: 'x',
      opt_a: '',
      opt_e: null,
      is_pyq: 1,
      has_flashcards: 0,
      is_flp: 0,
      pyq_year: '2021',
      q_order: 0,
      synced_at: TEST_NOW,
      global_total: null,
      subject: 'Bio',
      subject_code: '',
    })
    // No chapter of its own: stored under the argument.
    expect((await stored(2)).chapter_id).toBe(7)
  })

  it('re-sending keeps a known chapter, the first q_order and a non-empty subject; other fields follow', async () => {
    await batchUpsertQuestions([serviceQuestion(1, { chapter_id: 10, q_order: 3, subject: 'Bio', subject_code: 'B1' })], 10)
    fixClock(TEST_NOW + 5000)
    await batchUpsertQuestions(
      [serviceQuestion(1, { chapter_id: 0, q_order: 9, subject: '', subject_code: '', text_html: 'new', global_total: 12 })],
      0,
    )
    expect(await stored(1)).toMatchObject({
      chapter_id: 10,
      q_order: 3,
      subject: 'Bio',
      subject_code: 'B1',
      text_html: 'new',
      global_total: 12,
      synced_at: TEST_NOW + 5000,
    })
    await batchUpsertQuestions([serviceQuestion(1, { chapter_id: 11, subject: 'Chem' })], 0)
    expect(await stored(1)).toMatchObject({ chapter_id: 11, subject: 'Chem', q_order: 3 })
  })

  it('stores a list longer than one statement and ignores an empty list', async () => {
    const many = Array.from({ length: 1203 }, (_, i) => serviceQuestion(i + 1, { chapter_id: 20 }))
    await batchUpsertQuestions(many, 20)
    await batchUpsertQuestions([], 20)
    expect(await getQuestionCount(20)).toBe(1203)
  })
})

describe('question reads', () => {
  it('lists a chapter by q_order, counts it and reports its newest sync time', async () => {
    await batchUpsertQuestions([serviceQuestion(1, { q_order: 2 }), serviceQuestion(2, { q_order: 1 })], 10)
    fixClock(TEST_NOW + 1000)
    await batchUpsertQuestions([serviceQuestion(3, { q_order: 3 })], 10)
    expect((await getQuestionsForChapter(10)).map((q) => q.server_id)).toEqual([2, 1, 3])
    expect(await getQuestionCount(10)).toBe(3)
    expect(await getQuestionsSyncedAt(10)).toBe(TEST_NOW + 1000)
    expect(await getQuestionCount(99)).toBe(0)
    expect(await getQuestionsSyncedAt(99)).toBe(0)
  })

  it('amber questions: wrong at least once and never right, markers included', async () => {
    await batchUpsertQuestions([1, 2, 3, 4, 5].map((id) => serviceQuestion(id, { q_order: 10 - id })), 10)
    await insertAttempts([
      { question: 1, correct: false },
      { question: 1, correct: false },
      { question: 2, correct: false },
      { question: 2, correct: true },
      { question: 3, correct: true },
      { question: 4, selected: null, flagged: true }, // flag-only marker
    ])
    expect((await getAmberQuestionsForChapter(10)).map((q) => q.server_id)).toEqual([4, 1])
  })
})

describe('generateSwarmMock', () => {
  it.each([
    ['abc', 50],
    [0, 50],
    ['0', 50],
    ['7', 7],
    [12.9, 12],
    [3, 3],
  ])('paper size of %j is %i', (count, size) => {
    expect(mockPaperSize(count)).toBe(size)
  })

  it('draws only from the given chapters, without repeats, cut to the count', async () => {
    await batchUpsertQuestions(Array.from({ length: 30 }, (_, i) => serviceQuestion(i + 1, { chapter_id: 10 + (i % 3) })), 0)
    const paper = await generateSwarmMock([10, 11], 8)
    expect(paper).toHaveLength(8)
    expect(new Set(paper.map((q) => q.server_id)).size).toBe(8)
    expect(paper.every((q) => q.chapter_id === 10 || q.chapter_id === 11)).toBe(true)
    expect(await generateSwarmMock([10, 11], 'x')).toHaveLength(20)
    expect(await generateSwarmMock([], 5)).toEqual([])
  })
})
