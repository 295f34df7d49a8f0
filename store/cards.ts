// Card content as the service sends it.
import { chunk, query, run } from './database'
import { getTitledSubtree } from './decks'
import { numberOr, placeholders } from './flashcardRules'
import type { CardRow, ServiceCard } from './flashcardTypes'

/** Cards of the deck and its descendants, by card order within each slice of decks. */
export async function getCardsForDeck(deckId: number): Promise<CardRow[]> {
  const { order } = await getTitledSubtree(deckId)
  const parts = await Promise.all(
    chunk(order).map((decks) =>
      query<CardRow>(`SELECT * FROM cards WHERE deck_id IN (${placeholders(decks.length)}) ORDER BY card_order ASC`, decks),
    ),
  )
  return parts.flat()
}

/** Content is replaced on conflict; a card keeps the position it first arrived with. */
export async function batchUpsertCards(cards: ServiceCard[] | null | undefined, deckId: number): Promise<void> {
  if (!cards?.length) return
  for (const part of chunk(cards)) {
    const rows = part.map(() => '(?,?,?,?,?)').join(',')
    const values = part.flatMap((card) => [
      card.id,
      card.deck_id ?? deckId,
      card.front ?? '',
      card.back ?? '',
      numberOr(card.order, 0),
    ])
    await run(
      `INSERT INTO cards (server_id, deck_id, front_html, back_html, card_order) VALUES ${rows}
       ON CONFLICT(server_id) DO UPDATE SET deck_id = excluded.deck_id,
         front_html = excluded.front_html, back_html = excluded.back_html`,
      values,
    )
  }
}
