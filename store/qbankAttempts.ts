// The user's question attempts: local answers, service history and per-chapter counts.
import { now } from '../app/clock'
import { chunk, getDatabase, query, run } from './database'
import type { ChapterCounts, QBankAnswerPayload, QBankAttemptRow, ServiceAttempt } from './qbankTypes'
import { bit, placeholders, toMillis } from './rowValues'

/** Attempts of practice mode that carry an answer (not flag markers, not skips). */
export const PRACTICE_ATTEMPT_SQL = "session_mode IN ('grind', 'Grind', '') AND selected_option IS NOT NULL"

export async function recordAttempt(answer: QBankAnswerPayload): Promise<void> {
  await run(
    `INSERT INTO qbank_attempts
       (question_server_id, chapter_id, selected_option, is_correct, was_guess, is_flagged,
        time_spent_seconds, session_mode, needs_sync, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)`,
    [
      answer.question_id,
      answer.chapter_id ?? null,
      answer.selected ?? null,
      bit(answer.is_correct),
      bit(answer.was_guess),
      bit(answer.is_flagged),
      answer.time_spent ?? 0,
      answer.session_mode ?? 'grind',
      now(),
    ],
  )
}

const ATTEMPT_COLUMNS = [
  'server_id',
  'question_server_id',
  'chapter_id',
  'selected_option',
  'is_correct',
  'was_guess',
  'is_flagged',
  'time_spent_seconds',
  'session_mode',
  'needs_sync',
  'created_at',
]

/** Stores the service's attempt history; known server ids only take the answer fields. */
export async function batchUpsertQBankAttempts(attempts: ServiceAttempt[]): Promise<void> {
  if (attempts.length === 0) return
  const db = getDatabase()
  const at = now()
  const tuple = `(${placeholders(ATTEMPT_COLUMNS.length)})`
  for (const part of chunk(attempts)) {
    const values = part.flatMap((a) => [
      a.id,
      a.question_id,
      a.chapter_id,
      a.selected_option ?? null,
      bit(a.is_correct),
      bit(a.was_guess),
      bit(a.is_flagged),
      a.time_spent_seconds ?? 0,
      a.session_mode ?? 'grind',
      0,
      toMillis(a.created_at, at),
    ])
    await db.execute(
      `INSERT INTO qbank_attempts (${ATTEMPT_COLUMNS.join(', ')}) VALUES ${part.map(() => tuple).join(', ')}
       ON CONFLICT(server_id) DO UPDATE SET
         selected_option = excluded.selected_option,
         is_correct = excluded.is_correct,
         is_flagged = excluded.is_flagged,
         time_spent_seconds = excluded.time_spent_seconds`,
      values,
    )
  }
}

export async function getAttemptsForChapter(chapterId: number): Promise<QBankAttemptRow[]> {
  return query<QBankAttemptRow>('SELECT * FROM qbank_attempts WHERE chapter_id = ? ORDER BY created_at ASC', [chapterId])
}

export async function getUnsyncedAttempts(chapterId: number): Promise<QBankAttemptRow[]> {
  return query<QBankAttemptRow>('SELECT * FROM qbank_attempts WHERE chapter_id = ? AND needs_sync = 1', [chapterId])
}

export async function markAttemptsSynced(chapterId: number): Promise<void> {
  await run('UPDATE qbank_attempts SET needs_sync = 0 WHERE chapter_id = ?', [chapterId])
}

export async function deleteAttemptsForChapter(chapterId: number): Promise<void> {
  await run('DELETE FROM qbank_attempts WHERE chapter_id = ?', [chapterId])
}

async function chapterCounts(sql: string): Promise<ChapterCounts> {
  const rows = await query<{ chapter_id: number; cnt: number }>(sql)
  const out: ChapterCounts = {}
  for (const row of rows) out[Number(row.chapter_id)] = Number(row.cnt)
  return out
}

/** Distinct questions with any attempt row (flag markers included). */
export function getAllChapterAttemptedCounts(): Promise<ChapterCounts> {
  return chapterCounts(
    'SELECT chapter_id, COUNT(DISTINCT question_server_id) AS cnt FROM qbank_attempts GROUP BY chapter_id',
  )
}

export function getAllChapterCorrectCounts(): Promise<ChapterCounts> {
  return chapterCounts(
    `SELECT chapter_id, COUNT(DISTINCT question_server_id) AS cnt FROM qbank_attempts
     WHERE is_correct = 1 AND session_mode = 'grind' GROUP BY chapter_id`,
  )
}

/** Stored questions per chapter with a wrong attempt and no correct one. */
export function getAllChapterAmberCounts(): Promise<ChapterCounts> {
  return chapterCounts(
    `SELECT q.chapter_id AS chapter_id, COUNT(*) AS cnt FROM qbank_questions q
     JOIN (SELECT question_server_id FROM qbank_attempts
           GROUP BY question_server_id HAVING MAX(is_correct) = 0) w
       ON w.question_server_id = q.server_id
     GROUP BY q.chapter_id`,
  )
}
