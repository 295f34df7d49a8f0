// Question-bank questions: reads by chapter, the service upsert, amber lists and mock papers.
import { now } from '../app/clock'
import { chunk, getDatabase, query } from './database'
import type { QBankQuestionRow, ServiceQuestion } from './qbankTypes'
import { bit, placeholders } from './rowValues'

export async function getQuestionsForChapter(chapterId: number): Promise<QBankQuestionRow[]> {
  return query<QBankQuestionRow>('SELECT * FROM qbank_questions WHERE chapter_id = ? ORDER BY q_order ASC', [chapterId])
}

export async function getQuestionCount(chapterId: number): Promise<number> {
  const rows = await query<{ cnt: number }>('SELECT COUNT(*) AS cnt FROM qbank_questions WHERE chapter_id = ?', [chapterId])
  return Number(rows[0]?.cnt ?? 0)
}

export const getQuestionsCountForChapter = getQuestionCount

export async function getQuestionsSyncedAt(chapterId: number): Promise<number> {
  const rows = await query<{ synced_at: number | null }>(
    'SELECT MAX(synced_at) AS synced_at FROM qbank_questions WHERE chapter_id = ?',
    [chapterId],
  )
  return Number(rows[0]?.synced_at ?? 0)
}

const QUESTION_COLUMNS = [
  'server_id',
  'chapter_id',
  'text_html',
  'opt_a',
  'opt_b',
  'opt_c',
  'opt_d',
  'opt_e',
  'correct_option',
  'explanation_html',
  'answer_hash',
  'encrypted_explanation',
  'royal_jelly_prune',
  'has_flashcards',
  'is_pyq',
  'pyq_tag',
  'pyq_source',
  'pyq_year',
  'q_order',
  'synced_at',
  'global_total',
  'global_correct',
  'personal_total',
  'personal_correct',
  'subject',
  'subject_code',
  'is_flp',
] as const

// chapter 0 (questions sent without one) never overwrites a known chapter; q_order keeps its first value.
const QUESTION_CONFLICT_SET = QUESTION_COLUMNS.filter((c) => c !== 'server_id' && c !== 'q_order')
  .map((c) => {
    if (c === 'chapter_id') {
      return 'chapter_id = CASE WHEN excluded.chapter_id > 0 THEN excluded.chapter_id ELSE qbank_questions.chapter_id END'
    }
    if (c === 'subject' || c === 'subject_code') {
      return `${c} = CASE WHEN excluded.${c} <> '' THEN excluded.${c} ELSE qbank_questions.${c} END`
    }
    return `${c} = excluded.${c}`
  })
  .join(', ')

function text(value: string | number | null | undefined): string {
  return value === null || value === undefined ? '' : String(value)
}

function orNull(value: number | null | undefined): number | null {
  return value === undefined ? null : value
}

function questionValues(q: ServiceQuestion, chapterId: number, syncedAt: number): unknown[] {
  const ownChapter = Number(q.chapter_id)
  return [
    q.id,
    ownChapter > 0 ? ownChapter : chapterId,
    text(q.text_html),
    text(q.opt_a),
    text(q.opt_b),
    text(q.opt_c),
    text(q.opt_d),
    q.opt_e ?? null,
    text(q.correct_option),
    text(q.explanation_html),
    text(q.answer_hash),
    text(q.encrypted_explanation),
    text(q.royal_jelly_prune),
    bit(q.has_flashcards),
    bit(q.is_pyq),
    text(q.pyq_tag),
    text(q.pyq_source),
    text(q.pyq_year),
    q.q_order ?? 0,
    syncedAt,
    orNull(q.global_total),
    orNull(q.global_correct),
    orNull(q.personal_total),
    orNull(q.personal_correct),
    text(q.subject),
    text(q.subject_code),
    bit(q.is_flp),
  ]
}

/** Upserts service questions by server id, 500 per statement. */
export async function batchUpsertQuestions(questions: ServiceQuestion[], chapterId: number): Promise<void> {
  if (questions.length === 0) return
  const db = getDatabase()
  const syncedAt = now()
  const tuple = `(${placeholders(QUESTION_COLUMNS.length)})`
  for (const part of chunk(questions)) {
    const sql =
      `INSERT INTO qbank_questions (${QUESTION_COLUMNS.join(', ')}) VALUES ` +
      part.map(() => tuple).join(', ') +
      ` ON CONFLICT(server_id) DO UPDATE SET ${QUESTION_CONFLICT_SET}`
    await db.execute(
      sql,
      part.flatMap((q) => questionValues(q, chapterId, syncedAt)),
    )
  }
}

/** Questions answered wrongly and never correctly (any attempt row counts, markers too). */
export async function getAmberQuestionsForChapter(chapterId: number): Promise<QBankQuestionRow[]> {
  return query<QBankQuestionRow>(
    `SELECT q.* FROM qbank_questions q
     WHERE q.chapter_id = ?
       AND EXISTS (SELECT 1 FROM qbank_attempts a WHERE a.question_server_id = q.server_id AND a.is_correct = 0)
       AND NOT EXISTS (SELECT 1 FROM qbank_attempts a WHERE a.question_server_id = q.server_id AND a.is_correct = 1)
     ORDER BY q.q_order ASC`,
    [chapterId],
  )
}

export function shuffle<T>(list: T[], random: () => number = Math.random): T[] {
  const out = list.slice()
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1))
    ;[out[i], out[j]] = [out[j], out[i]]
  }
  return out
}

/** Count for a mock paper: the integer the value parses to, 50 when it does not parse or is 0. */
export function mockPaperSize(count: unknown): number {
  const parsed = parseInt(String(count), 10)
  return Number.isNaN(parsed) || parsed === 0 ? 50 : Math.max(parsed, 0)
}

export async function generateSwarmMock(chapterIds: number[], count: number | string): Promise<QBankQuestionRow[]> {
  if (chapterIds.length === 0) return []
  const pool: QBankQuestionRow[] = []
  for (const part of chunk(chapterIds)) {
    pool.push(
      ...(await query<QBankQuestionRow>(
        `SELECT * FROM qbank_questions WHERE chapter_id IN (${placeholders(part.length)}) ORDER BY RANDOM()`,
        part,
      )),
    )
  }
  return shuffle(pool).slice(0, mockPaperSize(count))
}
