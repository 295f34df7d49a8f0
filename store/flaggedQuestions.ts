// Saved (flagged) questions: local flag changes waiting for the service and the merge of its list.
import { now } from '../app/clock'
import { chunk, query, run } from './database'
import { placeholders } from './rowValues'

export interface PendingFlagUpdate {
  question_id: number
  is_flagged: boolean
}

/** One entry per unsynced attempt row; repeats are possible. */
export async function getPendingFlaggedUpdates(): Promise<PendingFlagUpdate[]> {
  const rows = await query<{ question_server_id: number; is_flagged: number }>(
    'SELECT question_server_id, is_flagged FROM qbank_attempts WHERE needs_sync = 1',
  )
  return rows.map((r) => ({ question_id: Number(r.question_server_id), is_flagged: Number(r.is_flagged) === 1 }))
}

export async function markFlaggedSynced(questionIds: number[]): Promise<void> {
  for (const id of questionIds) {
    try {
      await run('UPDATE qbank_attempts SET needs_sync = 0 WHERE question_server_id = ?', [id])
    } catch {
      // The next sync sends this one again.
    }
  }
}

async function tryRun(sql: string, params: unknown[] = []): Promise<void> {
  try {
    await run(sql, params)
  } catch (error) {
    console.warn('[DB] Flag sync statement failed:', error)
  }
}

async function tryQuery<T>(sql: string, params: unknown[] = []): Promise<T[]> {
  try {
    return await query<T>(sql, params)
  } catch (error) {
    console.warn('[DB] Flag sync statement failed:', error)
    return []
  }
}

export interface FlaggedQuestionRef {
  id?: number | null
  chapter_id?: number | null
}

/**
 * Makes the local flags equal to the service's list. Only attempt rows the service already knows
 * (needs_sync = 0) change; unsent local flags win.
 */
export async function batchSyncFlaggedIds(flaggedIds: number[], flaggedQuestions: FlaggedQuestionRef[]): Promise<void> {
  const chapterOf = new Map<number, number>()
  for (const q of flaggedQuestions) {
    if (q?.id && q.chapter_id) chapterOf.set(Number(q.id), Number(q.chapter_id))
  }
  const flagged = new Set(flaggedIds.map(Number))

  // Unflag what the service no longer lists.
  const flaggedLocally = await tryQuery<{ question_server_id: number }>(
    'SELECT DISTINCT question_server_id FROM qbank_attempts WHERE needs_sync = 0 AND is_flagged = 1',
  )
  const unflag = flaggedLocally.map((r) => Number(r.question_server_id)).filter((id) => !flagged.has(id))
  for (const part of chunk(unflag)) {
    await tryRun(
      `UPDATE qbank_attempts SET is_flagged = 0 WHERE needs_sync = 0 AND question_server_id IN (${placeholders(part.length)})`,
      part,
    )
  }

  const ids = [...flagged]
  const storedChapter = new Map<number, number>()
  const firstRowSynced = new Map<number, boolean>()
  for (const part of chunk(ids)) {
    const list = placeholders(part.length)
    for (const r of await tryQuery<{ server_id: number; chapter_id: number }>(
      `SELECT server_id, chapter_id FROM qbank_questions WHERE server_id IN (${list})`,
      part,
    )) {
      storedChapter.set(Number(r.server_id), Number(r.chapter_id))
    }
    // The first (oldest) row of each question decides whether the service's flag may apply.
    for (const r of await tryQuery<{ question_server_id: number; needs_sync: number }>(
      `SELECT a.question_server_id, a.needs_sync FROM qbank_attempts a
       WHERE a.id IN (SELECT MIN(id) FROM qbank_attempts WHERE question_server_id IN (${list}) GROUP BY question_server_id)`,
      part,
    )) {
      firstRowSynced.set(Number(r.question_server_id), Number(r.needs_sync) === 0)
    }
  }

  const at = now()
  for (const id of ids) {
    const chapter = chapterOf.get(id) ?? storedChapter.get(id) ?? 1
    const synced = firstRowSynced.get(id)
    if (synced === undefined) {
      await tryRun(
        `INSERT INTO qbank_attempts (question_server_id, chapter_id, selected_option, is_correct, is_flagged, needs_sync, created_at)
         VALUES (?, ?, NULL, 0, 1, 0, ?)`,
        [id, chapter, at],
      )
    } else if (synced) {
      await tryRun('UPDATE qbank_attempts SET is_flagged = 1, chapter_id = ? WHERE question_server_id = ? AND needs_sync = 0', [
        chapter,
        id,
      ])
    }
  }

  // Attempts follow their question's known chapter.
  await tryRun(
    `UPDATE qbank_attempts SET chapter_id = (
       SELECT q.chapter_id FROM qbank_questions q WHERE q.server_id = qbank_attempts.question_server_id)
     WHERE EXISTS (
       SELECT 1 FROM qbank_questions q
       WHERE q.server_id = qbank_attempts.question_server_id AND q.chapter_id > 1 AND q.chapter_id <> qbank_attempts.chapter_id)`,
  )
}
