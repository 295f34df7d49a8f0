// Today's study list of a deck and its sub-decks.
import { now } from '../app/clock'
import { chunk, query } from './database'
import { getTitledSubtree } from './decks'
import {
  STUDY_CARD_COLUMNS,
  STUDY_CARD_FROM,
  NOT_BURIED,
  availableNew,
  deckLimits,
  introducedToday,
  reviewedToday,
} from './flashcardAggregates'
import {
  DEFAULT_NEW_PER_DAY,
  UNCAPPED_REVIEWS,
  assembleQueue,
  capReviews,
  computeNewAllowances,
  normaliseStudyRow,
  pickNewCards,
  placeholders,
  utcStudyDay,
} from './flashcardRules'
import type { StudyCard } from './flashcardTypes'

interface RootLimits {
  newLimit: number | null
  reviewLimit: number
}

/** The root's limits; without settings the service's last new count stands in. */
async function rootLimits(deckId: number): Promise<RootLimits> {
  const rows = await query<{ new_count: number | null; new_cards_per_day: number | null; max_reviews_per_day: number | null }>(
    `SELECT d.new_count, s.new_cards_per_day, s.max_reviews_per_day
       FROM decks d LEFT JOIN deck_settings s ON s.deck_server_id = d.server_id WHERE d.server_id = ?`,
    [deckId],
  )
  const row = rows[0]
  if (!row) return { newLimit: 0, reviewLimit: UNCAPPED_REVIEWS }
  return {
    newLimit: row.new_cards_per_day ?? row.new_count,
    reviewLimit: row.max_reviews_per_day ?? UNCAPPED_REVIEWS,
  }
}

async function listPerChunk(decks: number[], where: string, params: unknown[]): Promise<Record<string, unknown>[]> {
  const parts = await Promise.all(
    chunk(decks).map((slice) =>
      query<Record<string, unknown>>(
        `SELECT ${STUDY_CARD_COLUMNS} FROM ${STUDY_CARD_FROM}
          WHERE p.deck_server_id IN (${placeholders(slice.length)}) AND ${where} ORDER BY p.due ASC`,
        [...slice, ...params],
      ),
    ),
  )
  return parts.flat()
}

/**
 * Learning cards due today, then reviews under the root's daily cap, then new
 * cards within the nested per-deck allowances; each cloze note stands once.
 */
export async function getDueCardsForDeck(deckId: number): Promise<StudyCard[]> {
  const t = now()
  const day = utcStudyDay(t)
  const w = { now: t, day }
  const [limits, walk] = await Promise.all([rootLimits(deckId), getTitledSubtree(deckId)])
  const decks = walk.order

  const [settings, introduced, reviewed, available, learningRows, reviewRows] = await Promise.all([
    deckLimits(decks),
    introducedToday(decks, w),
    reviewedToday(decks, w),
    availableNew(decks, w),
    listPerChunk(decks, `p.is_suspended = 0 AND p.state IN (1, 3) AND p.due <= ? AND ${NOT_BURIED('p')}`, [
      day.endOfToday,
      t,
    ]),
    listPerChunk(
      decks,
      `p.is_suspended = 0 AND p.state = 2 AND p.due <= ? AND ${NOT_BURIED('p')}
        AND (p.parent_card_id IS NULL OR p.card_server_id = (SELECT MIN(s.card_server_id) FROM card_progress s
          WHERE s.parent_card_id = p.parent_card_id AND s.state = 2 AND s.due <= ? AND s.is_suspended = 0
            AND ${NOT_BURIED('s')}))`,
      [day.endOfToday, t, day.endOfToday, t],
    ),
  ])

  const allowed = computeNewAllowances(deckId, walk.children, {
    available,
    introduced,
    limitOf: (deck) =>
      settings.get(deck)?.newLimit ?? (deck === deckId ? (limits.newLimit ?? DEFAULT_NEW_PER_DAY) : DEFAULT_NEW_PER_DAY),
  })

  const fresh = await pickNewCards(deckId, {
    children: walk.children,
    allowed,
    available,
    fetchOwn: async (deck, limit) => {
      const rows = await query<Record<string, unknown>>(
        `SELECT ${STUDY_CARD_COLUMNS} FROM ${STUDY_CARD_FROM}
          WHERE p.deck_server_id = ? AND p.is_suspended = 0 AND p.state = 0 AND ${NOT_BURIED('p')}
            AND (p.parent_card_id IS NULL OR p.card_server_id = (SELECT MIN(s.card_server_id) FROM card_progress s
              WHERE s.parent_card_id = p.parent_card_id AND s.state = 0 AND s.is_suspended = 0 AND ${NOT_BURIED('s')}))
          ORDER BY COALESCE(c.card_order, 0) ASC, p.card_server_id ASC LIMIT ?`,
        [deck, t, t, limit],
      )
      return rows.map((row) => normaliseStudyRow<StudyCard>(row, t))
    },
  })

  // Slices are each ordered; the whole list must be too.
  const learning = learningRows.map((row) => normaliseStudyRow<StudyCard>(row, t)).sort((a, b) => a.due - b.due)
  const reviews = reviewRows.map((row) => normaliseStudyRow<StudyCard>(row, t))

  const cap = settings.get(deckId)?.reviewLimit ?? limits.reviewLimit ?? UNCAPPED_REVIEWS
  let doneToday = 0
  for (const n of reviewed.values()) doneToday += n

  return assembleQueue(learning, capReviews(reviews, cap, doneToday), fresh)
}
