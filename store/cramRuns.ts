// Cram lists (every card of a deck tree, schedule untouched) and saved cram runs.
import { now } from '../app/clock'
import { chunk, query, run } from './database'
import { getPlainSubtree } from './decks'
import { CRAM_CARD_COLUMNS, STUDY_CARD_FROM } from './flashcardAggregates'
import { parseCardIds, placeholders, sortCramCards } from './flashcardRules'
import type { CramCard, CramSessionRow, CramSortMode } from './flashcardTypes'

async function cramList(deckId: number, markedOnly: boolean, sortMode: CramSortMode): Promise<CramCard[]> {
  const { order } = await getPlainSubtree(deckId)
  const parts = await Promise.all(
    chunk(order).map((decks) =>
      query<CramCard>(
        `SELECT ${CRAM_CARD_COLUMNS} FROM ${STUDY_CARD_FROM}
          WHERE p.deck_server_id IN (${placeholders(decks.length)}) ${markedOnly ? 'AND p.is_marked = 1' : ''}
          ORDER BY COALESCE(c.card_order, 0) ASC, p.card_server_id ASC`,
        decks,
      ),
    ),
  )
  return sortCramCards(parts.flat(), sortMode)
}

/** Every card of the tree with progress, suspended and buried ones included. */
export function getAllCardsForDeck(deckId: number, sortMode: CramSortMode = 'order'): Promise<CramCard[]> {
  return cramList(deckId, false, sortMode)
}

export function getMarkedCardsForDeck(deckId: number, sortMode: CramSortMode = 'order'): Promise<CramCard[]> {
  return cramList(deckId, true, sortMode)
}

export async function getCardsByIds(cardIds: number[]): Promise<CramCard[]> {
  const parts = await Promise.all(
    chunk(cardIds).map((ids) =>
      query<CramCard>(
        `SELECT ${CRAM_CARD_COLUMNS} FROM ${STUDY_CARD_FROM} WHERE p.card_server_id IN (${placeholders(ids.length)})`,
        ids,
      ),
    ),
  )
  return parts.flat()
}

export async function saveCramSession(
  deckId: number,
  filterMode: string,
  sortMode: string,
  cursorIndex: number,
  total: number,
  cardIds: number[],
): Promise<void> {
  const t = now()
  await run(
    `INSERT INTO cram_sessions (deck_server_id, filter_mode, sort_mode, cursor_index, total_cards, card_ids_json, created_at, updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?)
     ON CONFLICT(deck_server_id, filter_mode) DO UPDATE SET sort_mode = excluded.sort_mode,
       cursor_index = excluded.cursor_index, total_cards = excluded.total_cards,
       card_ids_json = excluded.card_ids_json, updated_at = excluded.updated_at`,
    [deckId, filterMode, sortMode, cursorIndex, total, JSON.stringify(cardIds), t, t],
  )
}

export async function getCramSession(deckId: number, filterMode: string): Promise<CramSessionRow | null> {
  const rows = await query<Omit<CramSessionRow, 'card_ids'>>(
    'SELECT * FROM cram_sessions WHERE deck_server_id = ? AND filter_mode = ?',
    [deckId, filterMode],
  )
  const row = rows[0]
  return row ? { ...row, card_ids: parseCardIds(row.card_ids_json) } : null
}

export async function deleteCramSession(deckId: number, filterMode: string): Promise<void> {
  await run('DELETE FROM cram_sessions WHERE deck_server_id = ? AND filter_mode = ?', [deckId, filterMode])
}
