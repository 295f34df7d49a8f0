// Mistake records of the ward: stored rows with their questions, the service merge and local edits.
import { now } from '../app/clock'
import { chunk, getDatabase, query, run } from './database'
import type { PropolisRecordWithQuestion, ServicePropolisRecord } from './qbankTypes'
import { bit, placeholders, toMillis } from './rowValues'

/** Records whose question is stored locally, with the question's text and options. */
export async function getPropolisRecords(): Promise<PropolisRecordWithQuestion[]> {
  return query<PropolisRecordWithQuestion>(
    `SELECT p.*, q.chapter_id, q.text_html AS question_html,
            q.opt_a, q.opt_b, q.opt_c, q.opt_d, q.opt_e, q.correct_option AS q_correct_option
     FROM propolis_records p
     JOIN qbank_questions q ON q.server_id = p.question_server_id`,
  )
}

const RECORD_COLUMNS = [
  'question_server_id',
  'error_type',
  'trap_analysis',
  'correction_strategy',
  'chosen_option',
  'correct_option',
  'is_resolved',
  'needs_sync',
  'created_at',
  'resolved_at',
]

// A record edited locally and not yet sent keeps its fields; created_at always follows the service.
const KEEP_WHEN_PENDING = [
  'error_type',
  'trap_analysis',
  'correction_strategy',
  'chosen_option',
  'correct_option',
  'is_resolved',
  'resolved_at',
]
  .map((c) => `${c} = CASE WHEN propolis_records.needs_sync = 1 THEN propolis_records.${c} ELSE excluded.${c} END`)
  .join(', ')

export async function batchUpsertPropolisRecords(records: ServicePropolisRecord[]): Promise<void> {
  if (records.length === 0) return
  const db = getDatabase()
  const at = now()
  const tuple = `(${placeholders(RECORD_COLUMNS.length)})`
  for (const part of chunk(records)) {
    const values = part.flatMap((r) => {
      const resolvedAt = toMillis(r.resolved_at, Number.NaN)
      return [
        r.question_id,
        r.error_type ?? '',
        r.trap_analysis ?? '',
        r.correction_strategy ?? '',
        r.chosen_option ?? null,
        r.correct_option ?? null,
        bit(r.is_resolved),
        0,
        toMillis(r.created_at, at),
        Number.isNaN(resolvedAt) ? null : resolvedAt,
      ]
    })
    await db.execute(
      `INSERT INTO propolis_records (${RECORD_COLUMNS.join(', ')}) VALUES ${part.map(() => tuple).join(', ')}
       ON CONFLICT(question_server_id) DO UPDATE SET ${KEEP_WHEN_PENDING}, created_at = excluded.created_at`,
      values,
    )
  }
}

export async function markPropolisSynced(questionIds: number[]): Promise<void> {
  for (const part of chunk(questionIds)) {
    await run(
      `UPDATE propolis_records SET needs_sync = 0 WHERE question_server_id IN (${placeholders(part.length)})`,
      part,
    )
  }
}

export async function savePropolisReflection(
  questionId: number,
  errorType: string,
  trapAnalysis: string,
  correctionStrategy: string,
): Promise<void> {
  await run(
    `UPDATE propolis_records SET error_type = ?, trap_analysis = ?, correction_strategy = ?, needs_sync = 1
     WHERE question_server_id = ?`,
    [errorType, trapAnalysis, correctionStrategy, questionId],
  )
}

export async function sterilizePropolisCell(questionId: number): Promise<void> {
  await run('UPDATE propolis_records SET is_resolved = 1, resolved_at = ?, needs_sync = 1 WHERE question_server_id = ?', [
    now(),
    questionId,
  ])
}
