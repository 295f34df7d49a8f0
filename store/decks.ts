// Decks, their tree and their per-deck daily settings.
import { now } from '../app/clock'
import { chunk, executeBatch, query, run } from './database'
import {
  DEFAULT_NEW_PER_DAY,
  UNCAPPED_REVIEWS,
  flag,
  indexChildren,
  numberOr,
  placeholders,
  sortByTitle,
  walkSubtree,
  type DeckLink,
  type SubtreeWalk,
} from './flashcardRules'
import type { DeckRow, DeckSettingsRow, ServiceDeck, ServiceDeckSettings } from './flashcardTypes'

/** Every deck with its hidden flag, in natural title order. */
export async function getDecks(): Promise<DeckRow[]> {
  try {
    const rows = await query<DeckRow>(
      `SELECT d.*, COALESCE(s.is_hidden, 0) AS is_hidden
         FROM decks d LEFT JOIN deck_settings s ON s.deck_server_id = d.server_id`,
    )
    return sortByTitle(rows)
  } catch {
    // Databases from before the hidden flag still list their decks.
    try {
      return sortByTitle(await query<DeckRow>('SELECT * FROM decks'))
    } catch {
      return []
    }
  }
}

export async function getDeckByServerId(deckId: number): Promise<DeckRow | null> {
  const rows = await query<DeckRow>('SELECT * FROM decks WHERE server_id = ?', [deckId])
  return rows[0] ?? null
}

/** Subtree with children in title order. */
export async function getTitledSubtree(deckId: number): Promise<SubtreeWalk> {
  return walkSubtree(deckId, indexChildren(await getDecks()))
}

/** Subtree with children in whatever order the table returns them. */
export async function getPlainSubtree(deckId: number): Promise<SubtreeWalk> {
  const rows = await query<DeckLink>('SELECT server_id, parent_id FROM decks')
  return walkSubtree(deckId, indexChildren(rows))
}

const DECK_COLUMNS = '(server_id, title, icon, parent_id, is_public, new_count, learn_count, review_count, synced_at)'
const DECK_CONFLICT = `ON CONFLICT(server_id) DO UPDATE SET
  title = excluded.title, icon = excluded.icon, parent_id = excluded.parent_id,
  new_count = excluded.new_count, learn_count = excluded.learn_count,
  review_count = excluded.review_count, synced_at = excluded.synced_at`

function deckValues(deck: ServiceDeck, syncedAt: number): unknown[] {
  return [
    deck.id,
    deck.title ?? '',
    deck.icon ?? '',
    deck.parent_id ?? null,
    1,
    numberOr(deck.new_count, 0),
    numberOr(deck.learn_count, 0),
    numberOr(deck.review_count, 0),
    syncedAt,
  ]
}

export async function upsertDeck(deck: ServiceDeck): Promise<void> {
  await run(`INSERT INTO decks ${DECK_COLUMNS} VALUES (${placeholders(9)}) ${DECK_CONFLICT}`, deckValues(deck, now()))
}

export async function batchUpsertDecks(decks: ServiceDeck[] | null | undefined): Promise<void> {
  if (!decks?.length) return
  const syncedAt = now()
  for (const part of chunk(decks)) {
    const rows = part.map(() => `(${placeholders(9)})`).join(',')
    await run(`INSERT INTO decks ${DECK_COLUMNS} VALUES ${rows} ${DECK_CONFLICT}`, part.flatMap((d) => deckValues(d, syncedAt)))
  }
}

/** Removes decks the service no longer has, with their own cards and progress. */
export async function pruneDeletedDecks(deckIds: number[]): Promise<void> {
  for (const part of chunk(deckIds)) {
    const list = placeholders(part.length)
    await run(`DELETE FROM card_progress WHERE card_server_id IN (SELECT server_id FROM cards WHERE deck_id IN (${list}))`, part)
    await run(`DELETE FROM cards WHERE deck_id IN (${list})`, part)
    await run(`DELETE FROM decks WHERE server_id IN (${list})`, part)
    console.log(`[DB] Pruned ghost decks: ${part.join(', ')}`)
  }
}

export async function getDeckSettings(deckId: number): Promise<DeckSettingsRow> {
  const rows = await query<DeckSettingsRow>('SELECT * FROM deck_settings WHERE deck_server_id = ?', [deckId])
  return rows[0] ?? { new_cards_per_day: DEFAULT_NEW_PER_DAY, max_reviews_per_day: UNCAPPED_REVIEWS }
}

/** An item without `is_hidden` un-hides its deck: the service's list is the truth. */
export async function batchUpsertDeckSettings(items: ServiceDeckSettings[] | null | undefined): Promise<void> {
  if (!items?.length) return
  await executeBatch(
    items.map((item): [string, unknown[]] => [
      `INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day, is_hidden)
       VALUES (?, ?, ?, ?)
       ON CONFLICT(deck_server_id) DO UPDATE SET new_cards_per_day = excluded.new_cards_per_day,
         max_reviews_per_day = excluded.max_reviews_per_day, is_hidden = excluded.is_hidden`,
      [
        item.deck_id ?? item.deck_server_id,
        numberOr(item.new_cards_per_day, DEFAULT_NEW_PER_DAY),
        numberOr(item.max_reviews_per_day, UNCAPPED_REVIEWS),
        flag(item.is_hidden),
      ],
    ]),
  )
}
