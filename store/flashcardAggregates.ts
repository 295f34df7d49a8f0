// Grouped per-deck reads shared by the study queue and the deck counts: one
// query per kind over a list of decks (or the whole table), never one per deck.
import { chunk, query } from './database'
import { UNCAPPED_REVIEWS, placeholders, type StudyDay } from './flashcardRules'

/** Distinct sibling groups: cloze siblings count once. */
export const GROUP_KEY = 'COALESCE(p.parent_card_id, p.card_server_id)'
/** One bound value: now. */
export const NOT_BURIED = (alias: string): string => `(${alias}.buried_until IS NULL OR ${alias}.buried_until <= ?)`

export type PerDeck = Map<number, number>

export interface DeckLimits {
  newLimit: number
  reviewLimit: number
}

interface Window {
  now: number
  day: StudyDay
}

type DeckScope = number[] | null

function scoped(column: string, decks: number[] | null): { clause: string; params: number[] } {
  return decks ? { clause: `${column} IN (${placeholders(decks.length)}) AND`, params: decks } : { clause: '', params: [] }
}

async function perDeck(decks: DeckScope, build: (clause: string) => string, params: (deckParams: number[]) => unknown[]): Promise<PerDeck> {
  const slices: Array<number[] | null> = decks ? chunk(decks) : [null]
  const parts = await Promise.all(
    slices.map((slice) => {
      const scope = scoped('p.deck_server_id', slice)
      return query<{ deck: number; n: number }>(build(scope.clause), params(scope.params))
    }),
  )
  const out: PerDeck = new Map()
  for (const rows of parts) for (const { deck, n } of rows) out.set(Number(deck), (out.get(Number(deck)) ?? 0) + Number(n))
  return out
}

/** Groups first studied today (the new cards already spent). */
export function introducedToday(decks: DeckScope, w: Window): Promise<PerDeck> {
  return perDeck(
    decks,
    (scope) => `SELECT p.deck_server_id AS deck, COUNT(DISTINCT ${GROUP_KEY}) AS n FROM card_progress p
      WHERE ${scope} p.first_studied_at >= ? AND p.is_suspended = 0 GROUP BY p.deck_server_id`,
    (d) => [...d, w.day.startOfToday],
  )
}

/** Groups given a review today. */
export function reviewedToday(decks: DeckScope, w: Window): Promise<PerDeck> {
  return perDeck(
    decks,
    (scope) => `SELECT p.deck_server_id AS deck, COUNT(DISTINCT ${GROUP_KEY}) AS n FROM card_progress p
      WHERE ${scope} p.last_reviewed >= ? AND p.state <> 0 AND p.is_suspended = 0 GROUP BY p.deck_server_id`,
    (d) => [...d, w.day.startOfToday],
  )
}

/**
 * New groups that may still be introduced today: a note whose sibling was
 * studied today or is due today waits until tomorrow.
 */
export function availableNew(decks: DeckScope, w: Window): Promise<PerDeck> {
  return perDeck(
    decks,
    (scope) => `SELECT p.deck_server_id AS deck, COUNT(DISTINCT ${GROUP_KEY}) AS n FROM card_progress p
      WHERE ${scope} p.state = 0 AND p.is_suspended = 0 AND ${NOT_BURIED('p')}
        AND NOT EXISTS (SELECT 1 FROM card_progress s
          WHERE s.parent_card_id = p.parent_card_id AND s.card_server_id <> p.card_server_id AND s.is_suspended = 0
            AND (s.first_studied_at >= ? OR (s.state IN (1, 2, 3) AND s.due <= ? AND ${NOT_BURIED('s')})))
      GROUP BY p.deck_server_id`,
    (d) => [...d, w.now, w.day.startOfToday, w.day.endOfToday, w.now],
  )
}

export function learningDue(decks: DeckScope, w: Window): Promise<PerDeck> {
  return perDeck(
    decks,
    (scope) => `SELECT p.deck_server_id AS deck, COUNT(DISTINCT ${GROUP_KEY}) AS n FROM card_progress p
      WHERE ${scope} p.state IN (1, 3) AND p.due <= ? AND p.is_suspended = 0 AND ${NOT_BURIED('p')}
      GROUP BY p.deck_server_id`,
    (d) => [...d, w.day.endOfToday, w.now],
  )
}

export function reviewDue(decks: DeckScope, w: Window): Promise<PerDeck> {
  return perDeck(
    decks,
    (scope) => `SELECT p.deck_server_id AS deck, COUNT(DISTINCT ${GROUP_KEY}) AS n FROM card_progress p
      WHERE ${scope} p.state = 2 AND p.due <= ? AND p.is_suspended = 0 AND ${NOT_BURIED('p')}
      GROUP BY p.deck_server_id`,
    (d) => [...d, w.day.endOfToday, w.now],
  )
}

/** Settings rows per deck; decks without a row are absent. */
export async function deckLimits(decks: DeckScope): Promise<Map<number, DeckLimits>> {
  const slices: Array<number[] | null> = decks ? chunk(decks) : [null]
  const parts = await Promise.all(
    slices.map((slice) => {
      const where = slice ? `WHERE deck_server_id IN (${placeholders(slice.length)})` : ''
      return query<{ deck: number; new_cards_per_day: number | null; max_reviews_per_day: number | null }>(
        `SELECT deck_server_id AS deck, new_cards_per_day, max_reviews_per_day FROM deck_settings ${where}`,
        slice ?? [],
      )
    }),
  )
  const out = new Map<number, DeckLimits>()
  for (const rows of parts) {
    for (const row of rows) {
      out.set(Number(row.deck), {
        newLimit: Number(row.new_cards_per_day),
        reviewLimit: row.max_reviews_per_day == null ? UNCAPPED_REVIEWS : Number(row.max_reviews_per_day),
      })
    }
  }
  return out
}

/** Own content cards per deck (by the card's deck). */
export async function cardTotals(): Promise<PerDeck> {
  const rows = await query<{ deck: number; n: number }>('SELECT deck_id AS deck, COUNT(*) AS n FROM cards GROUP BY deck_id')
  return new Map(rows.map((r) => [Number(r.deck), Number(r.n)]))
}

/** Study-card columns over `card_progress p LEFT JOIN cards c`. */
export const STUDY_CARD_COLUMNS = `p.card_server_id AS id, p.deck_server_id AS deck_id,
  c.front_html AS front, c.back_html AS back, p.state, p.stability, p.difficulty,
  p.interval_days AS "interval", p.step, p.reps, p.lapses, p.due, p.last_reviewed,
  p.is_suspended, p.parent_card_id`

export const CRAM_CARD_COLUMNS = `${STUDY_CARD_COLUMNS}, COALESCE(c.card_order, 0) AS card_order, p.is_marked`

export const STUDY_CARD_FROM = 'card_progress p LEFT JOIN cards c ON c.server_id = p.card_server_id'
