// New/learn/review figures of every deck, as the deck lists show them.
import { now } from '../app/clock'
import { query } from './database'
import { getDecks } from './decks'
import {
  availableNew,
  cardTotals,
  deckLimits,
  introducedToday,
  learningDue,
  reviewDue,
  reviewedToday,
} from './flashcardAggregates'
import { computeDeckCounts, deductPendingGrades, utcStudyDay } from './flashcardRules'
import type { DeckCounts, LiveDeckCounts } from './flashcardTypes'

/** Counts from the local tables for every deck under a top-level deck; caps apply per level. */
export async function getActualLiveDeckCounts(): Promise<Record<number, LiveDeckCounts>> {
  const t = now()
  const w = { now: t, day: utcStudyDay(t) }
  const [decks, settings, introduced, reviewed, available, learning, review, totals] = await Promise.all([
    getDecks(),
    deckLimits(null),
    introducedToday(null, w),
    reviewedToday(null, w),
    availableNew(null, w),
    learningDue(null, w),
    reviewDue(null, w),
    cardTotals(),
  ])
  return computeDeckCounts(decks, {
    settings,
    introduced,
    reviewed,
    available,
    learningDue: learning,
    reviewDue: review,
    cardTotals: totals,
  })
}

/** Live counts minus today's grades that have not reached the service yet. */
export async function getRealDeckCounts(): Promise<Record<number, DeckCounts>> {
  const live = await getActualLiveDeckCounts()
  const counts: Record<number, DeckCounts> = {}
  for (const [deck, c] of Object.entries(live)) counts[Number(deck)] = { new: c.new, learn: c.learn, review: c.review }
  try {
    const rows = await query<{ payload: string }>(
      `SELECT payload FROM pending_actions
        WHERE synced = 0 AND action_type = 'pulse_grade' AND created_at >= ?
        ORDER BY created_at ASC, id ASC`,
      [utcStudyDay(now()).startOfToday],
    )
    return deductPendingGrades(
      counts,
      rows.map((r) => r.payload),
    )
  } catch (err) {
    console.warn('getRealDeckCounts delta deduction failed:', err)
    return counts
  }
}
