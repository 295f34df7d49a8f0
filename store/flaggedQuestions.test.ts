import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { query } from './database'
import { batchSyncFlaggedIds, getPendingFlaggedUpdates, markFlaggedSynced } from './flaggedQuestions'
import { getAllChapterAttemptedCounts } from './qbankAttempts'
import { getRealQBankCounts } from './qbankCounts'
import { batchUpsertQuestions, getAmberQuestionsForChapter } from './qbankQuestions'
import type { QBankAttemptRow } from './qbankTypes'
import { TEST_NOW, fixClock, insertAttempts, openTestDatabase, serviceQuestion, wipeTables } from './qbankTestKit'

beforeAll(() => openTestDatabase('flags'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => setClock(null))

async function rowsOf(question: number): Promise<QBankAttemptRow[]> {
  return query<QBankAttemptRow>('SELECT * FROM qbank_attempts WHERE question_server_id = ? ORDER BY id', [question])
}

describe('batchSyncFlaggedIds', () => {
  it('gives a flagged, never answered question one marker row that is attempted and amber but not practice', async () => {
    await batchUpsertQuestions([serviceQuestion(7, { chapter_id: 10 })], 10)
    await batchSyncFlaggedIds([7], [{ id: 7, chapter_id: 10 }])
    await batchSyncFlaggedIds([7], [{ id: 7, chapter_id: 10 }])
    expect(await rowsOf(7)).toEqual([
      expect.objectContaining({ chapter_id: 10, selected_option: null, is_correct: 0, is_flagged: 1, needs_sync: 0, created_at: TEST_NOW, session_mode: 'grind' }),
    ])
    expect(await getAllChapterAttemptedCounts()).toEqual({ 10: 1 })
    expect((await getAmberQuestionsForChapter(10)).map((q) => q.server_id)).toEqual([7])
    const tree = [{ subjects: [{ chapters: [{ id: 10, attempted: 0 }] }] }]
    expect(await getRealQBankCounts(tree)).toEqual(tree)
  })

  it('finds the marker chapter in the flagged list, then the stored question, else 1', async () => {
    await batchUpsertQuestions([serviceQuestion(2, { chapter_id: 22 })], 22)
    await batchSyncFlaggedIds([1, 2, 3], [{ id: 1, chapter_id: 11 }, { id: 3 }])
    const rows = await query<{ question_server_id: number; chapter_id: number }>(
      'SELECT question_server_id, chapter_id FROM qbank_attempts ORDER BY question_server_id',
    )
    expect(rows).toEqual([
      { question_server_id: 1, chapter_id: 11 },
      { question_server_id: 2, chapter_id: 22 },
      { question_server_id: 3, chapter_id: 1 },
    ])
  })

  it('unflags synced rows the service no longer lists, but never touches unsynced rows', async () => {
    await insertAttempts([
      { question: 1, flagged: true }, // synced, unflagged on the service
      { question: 2, flagged: true, needsSync: true }, // local attempt not yet sent
      { question: 3, flagged: true }, // still flagged on the service
    ])
    await batchSyncFlaggedIds([3], [])
    const flags = await query<{ question_server_id: number; is_flagged: number }>(
      'SELECT question_server_id, is_flagged FROM qbank_attempts ORDER BY question_server_id',
    )
    expect(flags).toEqual([
      { question_server_id: 1, is_flagged: 0 },
      { question_server_id: 2, is_flagged: 1 },
      { question_server_id: 3, is_flagged: 1 },
    ])
  })

  it('flags the synced rows of a listed question unless its first row is unsynced', async () => {
    await insertAttempts([
      { question: 1, chapter: 10 },
      { question: 1, chapter: 10, needsSync: true },
      { question: 2, chapter: 10, needsSync: true },
      { question: 2, chapter: 10 },
    ])
    await batchSyncFlaggedIds([1, 2], [{ id: 1, chapter_id: 30 }, { id: 2, chapter_id: 30 }])
    expect((await rowsOf(1)).map((r) => [r.is_flagged, r.chapter_id, r.needs_sync])).toEqual([
      [1, 30, 0],
      [0, 10, 1],
    ])
    expect((await rowsOf(2)).map((r) => [r.is_flagged, r.chapter_id])).toEqual([
      [0, 10],
      [0, 10],
    ])
  })

  it('moves attempts to the chapter of their stored question when that is above 1', async () => {
    await batchUpsertQuestions([serviceQuestion(1, { chapter_id: 40 }), serviceQuestion(2, { chapter_id: 1 })], 0)
    await insertAttempts([
      { question: 1, chapter: 1, needsSync: true },
      { question: 2, chapter: 9 },
      { question: 3, chapter: 9 },
    ])
    await batchSyncFlaggedIds([], [])
    const chapters = await query<{ chapter_id: number }>('SELECT chapter_id FROM qbank_attempts ORDER BY question_server_id')
    expect(chapters.map((r) => r.chapter_id)).toEqual([40, 9, 9])
  })
})

describe('pending flag updates', () => {
  it('lists every unsynced row and clears all rows of the delivered questions', async () => {
    await insertAttempts([
      { question: 1, flagged: true, needsSync: true },
      { question: 1, flagged: false, needsSync: true },
      { question: 2, flagged: true, needsSync: true },
      { question: 3, flagged: true },
    ])
    expect(await getPendingFlaggedUpdates()).toEqual([
      { question_id: 1, is_flagged: true },
      { question_id: 1, is_flagged: false },
      { question_id: 2, is_flagged: true },
    ])
    await markFlaggedSynced([1])
    expect(await getPendingFlaggedUpdates()).toEqual([{ question_id: 2, is_flagged: true }])
  })
})
