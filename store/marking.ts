// Starring cards for later cramming.
import { chunk, query, run } from './database'
import { getPlainSubtree } from './decks'
import { placeholders } from './flashcardRules'
import { enqueueCardAction } from './pendingActions'

/** Flips the card's star and queues the change; a card without progress stays unmarked. */
export async function toggleCardMark(cardId: number): Promise<number> {
  const rows = await query<{ is_marked: number }>('SELECT is_marked FROM card_progress WHERE card_server_id = ?', [cardId])
  if (rows.length === 0) return 0
  const marked = Number(rows[0].is_marked) === 0 ? 1 : 0
  await run('UPDATE card_progress SET is_marked = ? WHERE card_server_id = ?', [marked, cardId])
  await enqueueCardAction(cardId, marked ? 'mark' : 'unmark')
  return marked
}

export async function getMarkedCount(deckId: number): Promise<number> {
  const { order } = await getPlainSubtree(deckId)
  const parts = await Promise.all(
    chunk(order).map((decks) =>
      query<{ n: number }>(
        `SELECT COUNT(*) AS n FROM card_progress WHERE is_marked = 1 AND deck_server_id IN (${placeholders(decks.length)})`,
        decks,
      ),
    ),
  )
  return parts.reduce((sum, rows) => sum + Number(rows[0]?.n ?? 0), 0)
}
