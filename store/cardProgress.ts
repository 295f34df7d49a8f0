// Per-card scheduling progress: merges from the service, local grades, burying.
import { now } from '../app/clock'
import { chunk, getDatabase, query, run } from './database'
import { getTitledSubtree } from './decks'
import { LOCAL_REVLOG_INSERT, localRevlogValues, type LocalReview } from './reviewLog'
import {
  flag,
  intervalDaysAfterGrade,
  numberOr,
  parseServiceTime,
  placeholders,
  utcStudyDay,
} from './flashcardRules'
import type { GradedCard, ProgressRow, ServiceCard, ServiceProgress } from './flashcardTypes'

export async function getProgressForDeck(deckId: number): Promise<ProgressRow[]> {
  const { order } = await getTitledSubtree(deckId)
  const parts = await Promise.all(
    chunk(order).map((decks) =>
      query<ProgressRow>(`SELECT * FROM card_progress WHERE deck_server_id IN (${placeholders(decks.length)})`, decks),
    ),
  )
  return parts.flat()
}

export async function getProgressForCard(cardId: number): Promise<ProgressRow | null> {
  const rows = await query<ProgressRow>('SELECT * FROM card_progress WHERE card_server_id = ?', [cardId])
  return rows[0] ?? null
}

const PROGRESS_COLUMNS = [
  'card_server_id',
  'deck_server_id',
  'state',
  'stability',
  'difficulty',
  'interval_days',
  'step',
  'reps',
  'lapses',
  'due',
  'last_reviewed',
  'is_suspended',
  'is_leech',
  'is_marked',
  'needs_sync',
  'server_updated_at',
  'parent_card_id',
  'buried_until',
  'first_studied_at',
] as const

const SCHEDULING_COLUMNS = [
  'state',
  'stability',
  'difficulty',
  'interval_days',
  'step',
  'reps',
  'lapses',
  'due',
  'last_reviewed',
] as const

// A stored review time more than a day past the merge time can only come from a wrong clock.
const CORRUPT_LOCAL = 'card_progress.last_reviewed > excluded.server_updated_at + 86400000'
const UNPUSHED_LOCAL = 'card_progress.needs_sync = 1'
const SERVICE_NEWER = 'COALESCE(excluded.last_reviewed, 0) > COALESCE(card_progress.last_reviewed, 0)'

const schedulingMerge = (column: string): string =>
  `${column} = CASE WHEN ${CORRUPT_LOCAL} THEN excluded.${column}
    WHEN ${UNPUSHED_LOCAL} THEN card_progress.${column}
    WHEN ${SERVICE_NEWER} THEN excluded.${column}
    ELSE card_progress.${column} END`

const PROGRESS_CONFLICT = `ON CONFLICT(card_server_id) DO UPDATE SET
  ${SCHEDULING_COLUMNS.map(schedulingMerge).join(',\n  ')},
  is_suspended = excluded.is_suspended,
  is_marked = excluded.is_marked,
  is_leech = excluded.is_leech,
  deck_server_id = excluded.deck_server_id,
  buried_until = excluded.buried_until,
  server_updated_at = excluded.server_updated_at,
  parent_card_id = COALESCE(excluded.parent_card_id, card_progress.parent_card_id),
  first_studied_at = COALESCE(card_progress.first_studied_at, excluded.first_studied_at),
  needs_sync = CASE WHEN ${CORRUPT_LOCAL} THEN 0 WHEN ${UNPUSHED_LOCAL} THEN 1 ELSE 0 END`

function progressValues(item: ServiceProgress, deckId: number, mergedAt: number): unknown[] {
  return [
    item.id,
    item.deck_id ?? deckId,
    numberOr(item.state, 0),
    numberOr(item.stability, 0),
    numberOr(item.difficulty, 0),
    numberOr(item.interval, 0),
    numberOr(item.step, 0),
    numberOr(item.reps, 0),
    numberOr(item.lapses, 0),
    parseServiceTime(item.due) ?? mergedAt,
    parseServiceTime(item.last_review ?? item.last_reviewed),
    flag(item.is_suspended),
    flag(item.is_leech),
    flag(item.is_marked),
    0,
    mergedAt,
    item.parent_card_id ?? null,
    parseServiceTime(item.buried_until),
    parseServiceTime(item.first_studied_at ?? item.first_studied),
  ]
}

/**
 * Merges service progress. Local grades not yet pushed keep their scheduling
 * fields; flags, deck link and burying always follow the service.
 */
export async function batchUpsertProgress(items: ServiceProgress[] | null | undefined, deckId: number): Promise<void> {
  if (!items?.length) return
  const db = getDatabase()
  const mergedAt = now()
  const row = `(${placeholders(PROGRESS_COLUMNS.length)})`
  for (const part of chunk(items)) {
    await db.execute(
      `INSERT INTO card_progress (${PROGRESS_COLUMNS.join(', ')}) VALUES ${part.map(() => row).join(',')}
       ${PROGRESS_CONFLICT}`,
      part.flatMap((item) => progressValues(item, deckId, mergedAt)),
    )
  }
}

export async function markProgressSynced(cardIds: number[]): Promise<void> {
  for (const part of chunk(cardIds)) {
    await run(`UPDATE card_progress SET needs_sync = 0 WHERE card_server_id IN (${placeholders(part.length)})`, part)
  }
}

/** Drops local cards of the subtree that the service's complete list no longer has. */
export async function pruneOrphanedProgressForDeck(cards: ServiceCard[] | null | undefined, deckId: number): Promise<void> {
  if (!cards?.length) return
  const keep = new Set(cards.map((card) => Number(card.id)))
  const { order } = await getTitledSubtree(deckId)
  const orphans: number[] = []
  for (const decks of chunk(order)) {
    const rows = await query<{ card_server_id: number }>(
      `SELECT DISTINCT card_server_id FROM card_progress WHERE deck_server_id IN (${placeholders(decks.length)})`,
      decks,
    )
    for (const { card_server_id } of rows) if (!keep.has(Number(card_server_id))) orphans.push(card_server_id)
  }
  if (orphans.length === 0) {
    console.log(`[DB] No orphaned cards found for deck ${deckId}`)
    return
  }
  for (const part of chunk(orphans)) {
    const list = placeholders(part.length)
    await run(`DELETE FROM card_progress WHERE card_server_id IN (${list})`, part)
    await run(`DELETE FROM cards WHERE server_id IN (${list})`, part)
  }
  console.log(`[DB] Pruned ${orphans.length} orphaned card(s) for deck ${deckId}`)
}

const GRADE_UPDATE = `UPDATE card_progress SET state = ?, stability = ?, difficulty = ?, reps = ?, lapses = ?, step = ?,
    due = ?, last_reviewed = ?, interval_days = ?, needs_sync = 1
  WHERE card_server_id = ?`
const FIRST_STUDIED_UPDATE = 'UPDATE card_progress SET first_studied_at = ? WHERE card_server_id = ? AND first_studied_at IS NULL'
// A card without a note (parent 0 or null) has no siblings.
const SIBLING_BURY = `UPDATE card_progress SET buried_until = ?
  WHERE parent_card_id = (SELECT NULLIF(parent_card_id, 0) FROM card_progress WHERE card_server_id = ?) AND card_server_id <> ?`

function gradeValues(cardId: number, card: GradedCard | null | undefined, step: number, time: number): unknown[] {
  const due = parseServiceTime(card?.due) ?? time
  const interval = card ? intervalDaysAfterGrade(due, parseServiceTime(card.last_review), time) : 0
  return [
    numberOr(card?.state, 0),
    numberOr(card?.stability, 0),
    numberOr(card?.difficulty, 0),
    numberOr(card?.reps, 0),
    numberOr(card?.lapses, 0),
    step,
    due,
    time,
    interval,
    cardId,
  ]
}

/** Writes a grade's result and locks the row against merges until it is pushed. */
export async function updateProgressAfterGrade(
  cardId: number,
  card: GradedCard | null | undefined,
  step: number,
  time: number,
): Promise<void> {
  await run(GRADE_UPDATE, gradeValues(cardId, card, step, time))
}

export async function setFirstStudied(cardId: number, time: number): Promise<void> {
  await run(FIRST_STUDIED_UPDATE, [time, cardId])
}

/** Hides the card's cloze siblings until the next UTC midnight; the bury then lapses by itself. */
export async function buryClozeSiblings(cardId: number): Promise<void> {
  await run(SIBLING_BURY, [utcStudyDay(now()).startOfTomorrow, cardId, cardId])
}

/**
 * A grade's local writes (new schedule with its sync lock, first study time, sibling burial and,
 * when given, the review-log row) as one transaction in one call: one round trip and one disk
 * sync instead of five.
 */
export async function recordGrade(
  cardId: number,
  card: GradedCard | null | undefined,
  step: number,
  time: number,
  review?: LocalReview,
): Promise<void> {
  const schedule = gradeValues(cardId, card, step, time)
  const intervalAfter = Number(schedule[8])
  const log = review ? `; ${LOCAL_REVLOG_INSERT}` : ''
  await run(`BEGIN; ${GRADE_UPDATE}; ${FIRST_STUDIED_UPDATE}; ${SIBLING_BURY}${log}; COMMIT`, [
    ...schedule,
    time,
    cardId,
    utcStudyDay(now()).startOfTomorrow,
    cardId,
    cardId,
    ...(review ? localRevlogValues(review, intervalAfter, time) : []),
  ])
}
