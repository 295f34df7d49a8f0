// The permanent per-device review history.
import { now } from '../app/clock'
import { chunk, getDatabase } from './database'
import { flag, numberOr, parseServiceTime, placeholders } from './flashcardRules'
import type { RevlogSyncPair, ServiceRevlogEntry } from './flashcardTypes'
import type { PulseGradePayload } from './qbankTypes'

const REVLOG_COLUMNS = [
  'server_id',
  'card_server_id',
  'deck_server_id',
  'grade',
  'state_before',
  'stability_before',
  'difficulty_before',
  'interval_before',
  'reps_before',
  'lapses_before',
  'state_after',
  'stability_after',
  'difficulty_after',
  'interval_after',
  'reps_after',
  'lapses_after',
  'front_seconds',
  'back_seconds',
  'was_offline',
  'platform',
  'app_version',
  'reviewed_at',
  'needs_sync',
] as const

const BEFORE_AFTER = [
  'state_before',
  'stability_before',
  'difficulty_before',
  'interval_before',
  'reps_before',
  'lapses_before',
  'state_after',
  'stability_after',
  'difficulty_after',
  'interval_after',
  'reps_after',
  'lapses_after',
] as const

function revlogValues(entry: ServiceRevlogEntry, fallbackTime: number): unknown[] {
  return [
    entry.server_id,
    entry.card_id,
    numberOr(entry.deck_id, 0),
    entry.grade,
    ...BEFORE_AFTER.map((field) => numberOr(entry[field], 0)),
    numberOr(entry.front_seconds, 0),
    numberOr(entry.back_seconds, 0),
    flag(entry.was_offline),
    entry.platform ?? 'unknown',
    entry.app_version ?? null,
    parseServiceTime(entry.reviewed_at) ?? fallbackTime,
    0,
  ]
}

/** A grade made on this device, with the schedule it replaced. */
export interface LocalReview {
  payload: PulseGradePayload
  stabilityBefore: number
  difficultyBefore: number
  intervalBefore: number
}

/** Inserts one local review: no server id and marked unsynced until its push is answered. */
export const LOCAL_REVLOG_INSERT = `INSERT INTO revlog (${REVLOG_COLUMNS.join(', ')}) VALUES (${placeholders(REVLOG_COLUMNS.length)})`

export function localRevlogValues(review: LocalReview, intervalAfter: number, reviewedAt: number): unknown[] {
  const p = review.payload
  return [
    null,
    p.card_id,
    p.deck_id,
    p.rating,
    p.original_state,
    numberOr(review.stabilityBefore, 0),
    numberOr(review.difficultyBefore, 0),
    Math.round(numberOr(review.intervalBefore, 0)),
    p.reps_before,
    p.lapses_before,
    p.state,
    p.stability,
    p.difficulty,
    intervalAfter,
    p.reps_after,
    p.lapses_after,
    Math.round(p.front_time),
    Math.max(0, Math.round(p.total_time - p.front_time)),
    p.is_offline ? 1 : 0,
    p.platform,
    p.app_version,
    reviewedAt,
    1,
  ]
}

/** Stores other devices' reviews; entries already known by server id stay as they are. */
export async function batchUpsertRevlog(entries: ServiceRevlogEntry[] | null | undefined): Promise<void> {
  const known = (entries ?? []).filter((e) => e.server_id != null)
  if (known.length === 0) return
  const db = getDatabase()
  const t = now()
  const row = `(${placeholders(REVLOG_COLUMNS.length)})`
  for (const part of chunk(known)) {
    await db.execute(
      `INSERT INTO revlog (${REVLOG_COLUMNS.join(', ')}) VALUES ${part.map(() => row).join(',')}
       ON CONFLICT(server_id) DO NOTHING`,
      part.flatMap((entry) => revlogValues(entry, t)),
    )
  }
}

/**
 * Gives pushed local entries the service's ids. Each pair confirms one entry,
 * the card's oldest unconfirmed one: a card graded twice before a push has two
 * entries, and the id is unique.
 */
export async function batchMarkRevlogSynced(pairs: RevlogSyncPair[] | null | undefined): Promise<void> {
  const complete = (pairs ?? []).filter((p) => p.card_id != null && p.server_id != null)
  if (complete.length === 0) return
  const db = getDatabase()
  for (const part of chunk(complete)) {
    // The n-th pair of a card goes to that card's n-th oldest unconfirmed entry.
    const seen = new Map<number, number>()
    const values = part.flatMap((pair) => {
      const card = Number(pair.card_id)
      const rank = (seen.get(card) ?? 0) + 1
      seen.set(card, rank)
      return [card, pair.server_id, rank]
    })
    const cards = [...seen.keys()]
    await db.execute(
      `WITH pairs(card_id, server_id, rn) AS (VALUES ${part.map(() => '(?,?,?)').join(',')}),
       ranked AS (
         SELECT id, card_server_id,
                ROW_NUMBER() OVER (PARTITION BY card_server_id ORDER BY reviewed_at ASC, id ASC) AS rn
           FROM revlog
          WHERE needs_sync = 1 AND server_id IS NULL AND card_server_id IN (${placeholders(cards.length)})),
       matched AS (SELECT r.id, p.server_id FROM ranked r JOIN pairs p ON p.card_id = r.card_server_id AND p.rn = r.rn)
       UPDATE revlog SET server_id = (SELECT m.server_id FROM matched m WHERE m.id = revlog.id), needs_sync = 0
        WHERE id IN (SELECT id FROM matched)`,
      [...values, ...cards],
    )
  }
}
