// The queue of local changes the sync engine pushes to the study service.
import { now } from '../app/clock'
import { chunk, query, run } from './database'
import { recordAttempt } from './qbankAttempts'
import type {
  CardActionKind,
  PendingActionPayloads,
  PendingActionRow,
  PendingActionType,
  PulseGradePayload,
  QBankAnswerPayload,
} from './qbankTypes'
import { localMidnight, placeholders } from './rowValues'

export const SYNCED_ACTION_RETENTION_MS = 7 * 24 * 60 * 60 * 1000

async function enqueue<K extends PendingActionType>(kind: K, payload: PendingActionPayloads[K]): Promise<void> {
  await run('INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES (?, ?, 0, ?)', [
    kind,
    JSON.stringify(payload),
    now(),
  ])
}

export function enqueuePulseGrade(payload: PulseGradePayload): Promise<void> {
  return enqueue('pulse_grade', payload)
}

/** Queues the answer, then records it locally; a failed local record keeps the queued action. */
export async function enqueueQBankAnswer(payload: QBankAnswerPayload): Promise<void> {
  await enqueue('qbank_answer', payload)
  try {
    await recordAttempt(payload)
  } catch (error) {
    console.warn('Local attempt record failed', error)
  }
}

export function enqueueChapterReset(chapterId: number): Promise<void> {
  return enqueue('chapter_reset', { chapter_id: chapterId })
}

export function enqueueCardEdit(cardId: number, frontHtml: string, backHtml: string): Promise<void> {
  return enqueue('card_edit', { card_id: cardId, front_html: frontHtml, back_html: backHtml })
}

export function enqueueCardAction(cardId: number, action: CardActionKind, deckId?: number): Promise<void> {
  return enqueue('card_action', { card_id: cardId, action, deck_id: deckId })
}

export function enqueueDeckSettingsUpdate(
  deckId: number,
  newCardsPerDay: number,
  maxReviewsPerDay?: number,
): Promise<void> {
  return enqueue('deck_settings_update', {
    deck_id: deckId,
    new_cards_per_day: newCardsPerDay,
    max_reviews_per_day: maxReviewsPerDay ?? 9999,
  })
}

export async function getPendingActions(): Promise<PendingActionRow[]> {
  return query<PendingActionRow>('SELECT * FROM pending_actions WHERE synced = 0 ORDER BY created_at ASC')
}

export async function markActionsSynced(actionIds: number[]): Promise<void> {
  const at = now()
  for (const part of chunk(actionIds)) {
    await run(`UPDATE pending_actions SET synced = 1, synced_at = ? WHERE id IN (${placeholders(part.length)})`, [
      at,
      ...part,
    ])
  }
}

/** Drops delivered actions a week after delivery. */
export async function cleanOldActions(): Promise<void> {
  await run('DELETE FROM pending_actions WHERE synced = 1 AND synced_at < ?', [now() - SYNCED_ACTION_RETENTION_MS])
}

/** Undo of the newest unsent grade: removes its action and releases its card's sync lock. */
export async function deleteLastPulseAction(): Promise<PendingActionRow | null> {
  const rows = await query<PendingActionRow>(
    "SELECT * FROM pending_actions WHERE action_type = 'pulse_grade' AND synced = 0 ORDER BY id DESC LIMIT 1",
  )
  const last = rows[0]
  if (!last) return null
  const payload = JSON.parse(last.payload) as PulseGradePayload
  await run('DELETE FROM pending_actions WHERE id = ?', [last.id])
  await run('UPDATE card_progress SET needs_sync = 0 WHERE card_server_id = ?', [payload.card_id])
  // The grade never reaches the service, so its local review-log row goes with it.
  await run(
    `DELETE FROM revlog WHERE id = (SELECT id FROM revlog
       WHERE card_server_id = ? AND server_id IS NULL AND needs_sync = 1 ORDER BY id DESC LIMIT 1)`,
    [payload.card_id],
  )
  return last
}

export interface OfflineStatsToday {
  pulse_reviews_today: number
  qbank_answers_today: number
}

/** Unsent grades and answers queued since local midnight. */
export async function getOfflineStatsToday(): Promise<OfflineStatsToday> {
  const rows = await query<{ action_type: string; cnt: number }>(
    `SELECT action_type, COUNT(*) AS cnt FROM pending_actions
     WHERE synced = 0 AND created_at >= ? AND action_type IN ('pulse_grade', 'qbank_answer')
     GROUP BY action_type`,
    [localMidnight(now())],
  )
  const count = (kind: string): number => Number(rows.find((r) => r.action_type === kind)?.cnt ?? 0)
  return { pulse_reviews_today: count('pulse_grade'), qbank_answers_today: count('qbank_answer') }
}
