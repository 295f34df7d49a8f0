// Data work behind the deck library and its dialogs: the list with live counts, hidden marks
// from the dashboard, daily limits, pace limits, reset, stasis and the buried/suspended lists.
import { now } from '../app/clock'
import { APP_CACHE_KEYS, getAppCache, setAppCache } from '../store/appCache'
import { chunk, executeBatch, query, run } from '../store/database'
import { getRealDeckCounts } from '../store/deckCounts'
import { batchUpsertDeckSettings, batchUpsertDecks, getDecks, getPlainSubtree } from '../store/decks'
import { placeholders, UNCAPPED_REVIEWS } from '../store/flashcardRules'
import type { ServiceDeck } from '../store/flashcardTypes'
import { enqueueCardAction, enqueueDeckSettingsUpdate } from '../store/pendingActions'
import { endpoints } from '../sync/endpoints'
import type { ApiClient } from '../sync/useApi'
import { applyLiveCounts, type DeckEntry } from './deckTreeRules'
import { shortFront } from './studyRules'

interface ServiceDeckEntry extends ServiceDeck {
  server_id?: number
  total_cards?: number
  is_hidden?: boolean | number
}

function toEntry(d: ServiceDeckEntry): DeckEntry {
  return {
    server_id: Number(d.server_id ?? d.id),
    title: d.title ?? '',
    icon: d.icon ?? '',
    parent_id: d.parent_id ?? null,
    is_hidden: d.is_hidden ? 1 : 0,
    new_count: Number(d.new_count ?? 0),
    learn_count: Number(d.learn_count ?? 0),
    review_count: Number(d.review_count ?? 0),
    total_cards: d.total_cards,
  }
}

async function withLiveCounts(decks: DeckEntry[]): Promise<DeckEntry[]> {
  try {
    return applyLiveCounts(decks, await getRealDeckCounts())
  } catch (error) {
    console.warn('[Decks] Live counts failed:', error)
    return decks
  }
}

/** Local decks; without any, the last list the service sent. Empty when neither exists. */
export async function readLocalDecks(): Promise<DeckEntry[]> {
  const rows = await getDecks()
  if (rows.length > 0) {
    // The local table has no total; the per-deck card count stands in for the "cards" sort.
    const totals = await query<{ deck_server_id: number; n: number }>(
      'SELECT deck_server_id, COUNT(*) AS n FROM card_progress GROUP BY deck_server_id',
    ).catch(() => [])
    const byDeck = new Map(totals.map((t) => [Number(t.deck_server_id), Number(t.n)]))
    return withLiveCounts(rows.map((r) => ({ ...toEntry({ ...r, id: r.server_id }), total_cards: byDeck.get(r.server_id) ?? 0 })))
  }
  return readCachedDecks()
}

export async function readCachedDecks(): Promise<DeckEntry[]> {
  const cached = await getAppCache<ServiceDeckEntry[]>(APP_CACHE_KEYS.DECKS).catch(() => null)
  return Array.isArray(cached) && cached.length > 0 ? withLiveCounts(cached.map(toEntry)) : []
}

export async function fetchServiceDecks(api: ApiClient): Promise<DeckEntry[]> {
  const answer = await api.get<{ decks?: ServiceDeckEntry[] }>(endpoints.decks)
  const decks = Array.isArray(answer?.decks) ? answer.decks : []
  if (decks.length === 0) return []
  await setAppCache(APP_CACHE_KEYS.DECKS, decks).catch(() => {})
  await batchUpsertDecks(decks).catch(() => {})
  return withLiveCounts(decks.map(toEntry))
}

interface DashboardAnswer {
  hibernaculum?: { suspended_decks?: Array<{ id?: number; server_id?: number }> }
}

/** Ids the service lists as hidden; each is stored as hidden locally (a row with defaults where none exists). */
export async function fetchHiddenDeckIds(api: ApiClient): Promise<number[] | null> {
  const answer = await api.get<DashboardAnswer>(endpoints.dashboard(now()))
  const list = answer?.hibernaculum?.suspended_decks
  if (!Array.isArray(list)) return null
  const ids = list.map((d) => Number(d.id ?? d.server_id)).filter((id) => Number.isFinite(id))
  for (const id of ids) {
    await run(
      `INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day, is_hidden) VALUES (?, 20, ?, 1)
       ON CONFLICT(deck_server_id) DO UPDATE SET is_hidden = 1`,
      [id, UNCAPPED_REVIEWS],
    ).catch(() => {})
  }
  return ids
}

/** Field value to a stored review cap: floored, at least 0, uncapped when empty. */
export function reviewCapOf(value: number | string | null | undefined): number {
  if (value === null || value === undefined || value === '') return UNCAPPED_REVIEWS
  const n = Number(value)
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : UNCAPPED_REVIEWS
}

export async function saveDeckLimits(deckId: number, newPerDay: number, maxReviews: number): Promise<void> {
  await batchUpsertDeckSettings([{ deck_id: deckId, new_cards_per_day: newPerDay, max_reviews_per_day: maxReviews }])
  await enqueueDeckSettingsUpdate(deckId, newPerDay, maxReviews)
}

/** One row per listed sub-deck and one for the deck; rows carry no hidden flag. */
export async function applyPaceLimits(
  deckId: number,
  shares: ReadonlyArray<{ server_id: number; perDay: number }>,
  target: number,
  maxReviews: number,
): Promise<void> {
  const rows = [
    ...shares.map((s) => ({ deck_id: s.server_id, new_cards_per_day: Math.floor(s.perDay), max_reviews_per_day: maxReviews })),
    { deck_id: deckId, new_cards_per_day: Math.floor(target), max_reviews_per_day: maxReviews },
  ]
  await batchUpsertDeckSettings(rows)
  for (const row of rows) await enqueueDeckSettingsUpdate(row.deck_id, row.new_cards_per_day, row.max_reviews_per_day)
  console.log(`[Pace] Distribution complete. Target: ${target}, Total Allocated: ${target}`)
}

/** Every progress row of the tree back to new; marks, review history and stats stay. */
export async function resetDeckLocal(deckId: number): Promise<void> {
  const { order } = await getPlainSubtree(deckId)
  const t = now()
  await executeBatch(
    chunk(order).map((decks): [string, unknown[]] => [
      `UPDATE card_progress SET state = 0, stability = 0, difficulty = 0, interval_days = 0, step = 0, reps = 0,
         lapses = 0, is_leech = 0, is_suspended = 0, buried_until = NULL, due = ?, last_reviewed = NULL,
         first_studied_at = NULL, needs_sync = 0
       WHERE deck_server_id IN (${placeholders(decks.length)})`,
      [t, ...decks],
    ]),
  )
}

export interface ToggleAnswer {
  status?: string
  message?: string
}

/** Keeps the local hidden flag in step where the deck has a settings row, and forgets the cached list. */
export async function storeDeckHidden(deckId: number, hidden: boolean): Promise<void> {
  await run('UPDATE deck_settings SET is_hidden = ? WHERE deck_server_id = ?', [hidden ? 1 : 0, deckId]).catch(() => {})
  await setAppCache(APP_CACHE_KEYS.DECKS, null).catch(() => {})
}

export interface ManagedCard {
  card_id: number
  front: string
  back: string
  cloze: number
  short_front: string
}

interface ManagedRow {
  card_id: number
  parent_card_id: number | null
  front: string | null
  back: string | null
}

async function managedRows(deckId: number, where: string, params: unknown[]): Promise<ManagedCard[]> {
  const { order } = await getPlainSubtree(deckId)
  const out: ManagedCard[] = []
  for (const decks of chunk(order)) {
    const rows = await query<ManagedRow>(
      `SELECT p.card_server_id AS card_id, p.parent_card_id,
              COALESCE(pc.front_html, c.front_html) AS front, COALESCE(pc.back_html, c.back_html) AS back
         FROM card_progress p
         LEFT JOIN cards c ON c.server_id = p.card_server_id
         LEFT JOIN cards pc ON pc.server_id = p.parent_card_id
        WHERE p.deck_server_id IN (${placeholders(decks.length)}) AND ${where}
        ORDER BY p.card_server_id`,
      [...decks, ...params],
    )
    for (const r of rows) {
      out.push({
        card_id: Number(r.card_id),
        front: r.front ?? '',
        back: r.back ?? '',
        cloze: r.parent_card_id != null ? Number(r.card_id) % 1000 : 0,
        short_front: shortFront(r.front),
      })
    }
  }
  return out
}

export async function loadManagedCards(deckId: number): Promise<{ buried: ManagedCard[]; suspended: ManagedCard[] }> {
  const t = now()
  const [buried, suspended] = await Promise.all([
    managedRows(deckId, 'p.buried_until > ?', [t]),
    managedRows(deckId, 'p.is_suspended = 1', []),
  ])
  return { buried, suspended }
}

export async function releaseCard(cardId: number, action: 'unbury' | 'unsuspend'): Promise<void> {
  await run('UPDATE card_progress SET is_suspended = 0, buried_until = NULL WHERE card_server_id = ?', [cardId])
  await enqueueCardAction(cardId, action)
}

export async function unburyAll(deckId: number): Promise<void> {
  const { order } = await getPlainSubtree(deckId)
  const t = now()
  for (const decks of chunk(order)) {
    await run(
      `UPDATE card_progress SET buried_until = NULL WHERE buried_until > ? AND deck_server_id IN (${placeholders(decks.length)})`,
      [t, ...decks],
    )
  }
  await enqueueCardAction(deckId, 'unbury_all', deckId)
}

export async function unsuspendAll(deckId: number): Promise<void> {
  const { order } = await getPlainSubtree(deckId)
  for (const decks of chunk(order)) {
    await run(
      `UPDATE card_progress SET is_suspended = 0, buried_until = NULL
        WHERE is_suspended = 1 AND deck_server_id IN (${placeholders(decks.length)})`,
      decks,
    )
  }
  await enqueueCardAction(deckId, 'unsuspend_all', deckId)
}
