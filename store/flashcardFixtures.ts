// Small fixtures for the flashcard store tests: decks, settings and cards written straight to the tables.
import { run } from './database'
import type { ProgressRow } from './flashcardTypes'

export const DAY = 86_400_000
/** 09:00 UTC on a fixed day. */
export const NOW = Date.UTC(2026, 11, 15, 9, 0)
export const START_OF_TODAY = Date.UTC(2026, 11, 15)
export const YESTERDAY = START_OF_TODAY - DAY

export async function clearFlashcardTables(): Promise<void> {
  const tables = ['decks', 'deck_settings', 'cards', 'card_progress', 'pending_actions', 'revlog', 'cram_sessions']
  await run(tables.map((table) => `DELETE FROM ${table}`).join('; '))
}

export interface DeckSpec {
  id: number
  title?: string
  parent?: number | null
  newCount?: number
  /** Daily new limit; omitted = no settings row. */
  newPerDay?: number
  maxReviews?: number
}

export async function addDecks(...decks: DeckSpec[]): Promise<void> {
  for (const d of decks) {
    await run('INSERT INTO decks (server_id, title, parent_id, new_count) VALUES (?, ?, ?, ?)', [
      d.id,
      d.title ?? `Deck ${d.id}`,
      d.parent ?? null,
      d.newCount ?? 0,
    ])
    if (d.newPerDay !== undefined || d.maxReviews !== undefined) {
      await run('INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day) VALUES (?, ?, ?)', [
        d.id,
        d.newPerDay ?? 20,
        d.maxReviews ?? 9999,
      ])
    }
  }
}

export type CardSpec = Partial<Omit<ProgressRow, 'id' | 'card_server_id' | 'deck_server_id'>> & { order?: number }

/** A card with content and progress; defaults to a new, never studied card. */
export function addCard(id: number, deck: number, spec: CardSpec = {}): Promise<void> {
  return addCards(id, 1, deck, spec)
}

/** `count` cards with consecutive ids from `firstId`, card order = id unless given. */
export async function addCards(firstId: number, count: number, deck: number, spec: CardSpec = {}): Promise<void> {
  const { order, ...progress } = spec
  const ids = Array.from({ length: count }, (_, i) => firstId + i)
  await run(
    `INSERT INTO cards (server_id, deck_id, front_html, back_html, card_order) VALUES ${ids.map(() => '(?,?,?,?,?)').join(',')}`,
    ids.flatMap((id) => [id, deck, `front ${id}`, `back ${id}`, order ?? id]),
  )
  const row: Record<string, unknown> = { deck_server_id: deck, state: 0, due: 0, ...progress }
  const columns = Object.keys(row)
  await run(
    `INSERT INTO card_progress (card_server_id, ${columns.join(', ')}) VALUES ${ids
      .map(() => `(?, ${columns.map(() => '?').join(', ')})`)
      .join(',')}`,
    ids.flatMap((id) => [id, ...columns.map((c) => row[c])]),
  )
}

/** A card first studied today and resting in review until next week. */
export const INTRODUCED_TODAY: CardSpec = { state: 2, first_studied_at: NOW - 3600_000, last_reviewed: NOW - 3600_000, due: NOW + 7 * DAY }
/** A review given today that is not due again today. */
export const REVIEWED_TODAY: CardSpec = { state: 2, first_studied_at: YESTERDAY - 30 * DAY, last_reviewed: NOW - 3600_000, due: NOW + 7 * DAY }
