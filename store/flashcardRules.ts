// Pure rules behind the flashcard queues and counts: study-day bounds, deck
// ordering and tree walks, sibling groups, new-card allowances, queue assembly.
import type { CramCard, DeckCounts, LiveDeckCounts, StudyCard } from './flashcardTypes'

export const DAY_MS = 86_400_000
export const DEFAULT_NEW_PER_DAY = 20
export const UNCAPPED_REVIEWS = 9999

/** "?,?,?" for an IN list or a VALUES row of n bound values. */
export function placeholders(n: number): string {
  return new Array(n).fill('?').join(',')
}

export interface StudyDay {
  startOfToday: number
  endOfToday: number
  startOfTomorrow: number
}

/** Flashcard days run on the UTC calendar, whatever the computer's zone. */
export function utcStudyDay(nowMs: number): StudyDay {
  const startOfToday = Math.floor(nowMs / DAY_MS) * DAY_MS
  return { startOfToday, endOfToday: startOfToday + DAY_MS - 1, startOfTomorrow: startOfToday + DAY_MS }
}

const titleCollator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true })

/** Natural title order: case and accents ignored, digit runs compared by value. */
export function compareTitles(a: string | null | undefined, b: string | null | undefined): number {
  return titleCollator.compare(a ?? '', b ?? '')
}

export function sortByTitle<T extends { title?: string | null }>(rows: readonly T[]): T[] {
  return [...rows].sort((x, y) => compareTitles(x.title, y.title))
}

export interface DeckLink {
  server_id: number
  parent_id: number | null
}

/** Children of each deck in the order the rows come. */
export function indexChildren(rows: readonly DeckLink[]): Map<number, number[]> {
  const children = new Map<number, number[]>()
  for (const row of rows) {
    if (!row.parent_id) continue
    const parent = Number(row.parent_id)
    const list = children.get(parent)
    if (list) list.push(Number(row.server_id))
    else children.set(parent, [Number(row.server_id)])
  }
  return children
}

export interface SubtreeWalk {
  /** Root first, then depth-first pre-order. */
  order: number[]
  /** Each visited deck's children as the walk took them. */
  children: Map<number, number[]>
}

/** Depth-first pre-order walk; every deck is visited once, so parent loops end. */
export function walkSubtree(rootId: number, childrenOf: ReadonlyMap<number, readonly number[]>): SubtreeWalk {
  const order: number[] = []
  const children = new Map<number, number[]>()
  const seen = new Set<number>()
  const visit = (deck: number): void => {
    seen.add(deck)
    order.push(deck)
    const taken: number[] = []
    children.set(deck, taken)
    for (const child of childrenOf.get(deck) ?? []) {
      if (seen.has(child)) continue
      taken.push(child)
      visit(child)
    }
  }
  visit(rootId)
  return { order, children }
}

/** Cloze siblings share a group; any other card is a group of its own. */
export function siblingGroupKey(card: { id: number; parent_card_id: number | null }): string {
  return card.parent_card_id != null ? `p${card.parent_card_id}` : `c${card.id}`
}

export interface NewAllowanceInput {
  /** Own available new sibling groups per deck. */
  available: ReadonlyMap<number, number>
  /** Own sibling groups introduced today per deck. */
  introduced: ReadonlyMap<number, number>
  /** Daily new limit of a deck. */
  limitOf: (deck: number) => number
}

/**
 * Nested daily allowances: a deck may show its own and its children's new
 * cards, but never more than its limit minus what the whole branch already
 * introduced today.
 */
export function computeNewAllowances(
  root: number,
  children: ReadonlyMap<number, readonly number[]>,
  input: NewAllowanceInput,
): Map<number, number> {
  const allowed = new Map<number, number>()
  const visit = (deck: number): { allowed: number; introduced: number } => {
    let childAllowed = 0
    let childIntroduced = 0
    for (const child of children.get(deck) ?? []) {
      const sub = visit(child)
      childAllowed += sub.allowed
      childIntroduced += sub.introduced
    }
    const ownIntroduced = input.introduced.get(deck) ?? 0
    const own = input.available.get(deck) ?? 0
    const value = Math.min(own + childAllowed, Math.max(0, input.limitOf(deck) - (ownIntroduced + childIntroduced)))
    allowed.set(deck, value)
    return { allowed: value, introduced: ownIntroduced + childIntroduced }
  }
  visit(root)
  return allowed
}

export interface NewPickPlan {
  children: ReadonlyMap<number, readonly number[]>
  allowed: ReadonlyMap<number, number>
  available: ReadonlyMap<number, number>
  /** Up to `limit` of the deck's own pickable new cards in card order. */
  fetchOwn: (deck: number, limit: number) => Promise<StudyCard[]>
}

/** Spends the root's allowance on its own cards first, then children in walk order. */
export async function pickNewCards(root: number, plan: NewPickPlan): Promise<StudyCard[]> {
  const picked: StudyCard[] = []
  const pickedIds = new Set<number>()
  const visit = async (deck: number, budget: number): Promise<number> => {
    let appended = 0
    if (budget <= 0) return 0
    const k = Math.min(budget, plan.available.get(deck) ?? 0)
    if (k > 0) {
      const rows = await plan.fetchOwn(deck, k)
      for (const row of rows) {
        if (pickedIds.has(row.id)) continue
        pickedIds.add(row.id)
        picked.push(row)
        appended++
      }
      budget -= rows.length
    }
    for (const child of plan.children.get(deck) ?? []) {
      if (budget <= 0) break
      const added = await visit(child, Math.min(budget, plan.allowed.get(child) ?? 0))
      budget -= added
      appended += added
    }
    return appended
  }
  await visit(root, plan.allowed.get(root) ?? 0)
  return picked
}

/** The earliest-due reviews that still fit under the root's daily cap. */
export function capReviews<T extends { due: number }>(reviews: readonly T[], cap: number, doneToday: number): T[] {
  const room = Math.max(0, cap - doneToday)
  return [...reviews].sort((a, b) => a.due - b.due).slice(0, room)
}

/** Learning first, then reviews, then new; a sibling group stands once, first list wins. */
export function assembleQueue<T extends StudyCard>(learning: readonly T[], reviews: readonly T[], fresh: readonly T[]): T[] {
  const groups = new Set<string>()
  const out: T[] = []
  for (const card of learning) {
    groups.add(siblingGroupKey(card))
    out.push(card)
  }
  for (const card of [...reviews, ...fresh]) {
    const key = siblingGroupKey(card)
    if (groups.has(key)) continue
    groups.add(key)
    out.push(card)
  }
  return out
}

export interface CountInputs {
  /** Settings rows per deck; a deck without a row uses the defaults. */
  settings: ReadonlyMap<number, { newLimit: number; reviewLimit: number }>
  introduced: ReadonlyMap<number, number>
  reviewed: ReadonlyMap<number, number>
  available: ReadonlyMap<number, number>
  learningDue: ReadonlyMap<number, number>
  reviewDue: ReadonlyMap<number, number>
  cardTotals: ReadonlyMap<number, number>
}

/** Counts for every deck reachable from a top-level deck; caps apply at every level. */
export function computeDeckCounts(decks: readonly DeckLink[], input: CountInputs): Record<number, LiveDeckCounts> {
  const children = indexChildren(decks)
  const result: Record<number, LiveDeckCounts> = {}
  const seen = new Set<number>()
  const get = (m: ReadonlyMap<number, number>, deck: number): number => m.get(deck) ?? 0
  const visit = (deck: number) => {
    seen.add(deck)
    const sum = { fresh: 0, introduced: 0, learn: 0, review: 0, reviewed: 0 }
    for (const child of children.get(deck) ?? []) {
      if (seen.has(child)) continue
      const sub = visit(child)
      sum.fresh += sub.fresh
      sum.introduced += sub.introduced
      sum.learn += sub.learn
      sum.review += sub.review
      sum.reviewed += sub.reviewed
    }
    const limits = input.settings.get(deck)
    const newLimit = limits ? limits.newLimit : DEFAULT_NEW_PER_DAY
    const reviewLimit = limits ? limits.reviewLimit : UNCAPPED_REVIEWS
    const introduced = get(input.introduced, deck) + sum.introduced
    const reviewed = get(input.reviewed, deck) + sum.reviewed
    const fresh = Math.min(get(input.available, deck) + sum.fresh, Math.max(0, newLimit - introduced))
    const learn = get(input.learningDue, deck) + sum.learn
    const review = Math.min(get(input.reviewDue, deck) + sum.review, Math.max(0, reviewLimit - reviewed))
    result[deck] = { new: fresh, learn, review, total_cards: get(input.cardTotals, deck) }
    return { fresh, introduced, learn, review, reviewed }
  }
  for (const deck of decks) {
    if (!deck.parent_id && !seen.has(Number(deck.server_id))) visit(Number(deck.server_id))
  }
  return result
}

/** Takes today's not-yet-pushed grades off the counts they were given against. */
export function deductPendingGrades(
  counts: Record<number, DeckCounts>,
  payloads: readonly string[],
): Record<number, DeckCounts> {
  for (const text of payloads) {
    let payload: { deck_id?: unknown; original_state?: unknown }
    try {
      payload = JSON.parse(text)
    } catch {
      continue
    }
    if (payload == null || typeof payload !== 'object') continue
    const c = counts[Number(payload.deck_id)]
    if (!c) continue
    const original = Number(payload.original_state)
    if (original === 0 && c.new > 0) c.new--
    else if ((original === 1 || original === 3) && c.learn > 0) c.learn--
    else if (c.review > 0) c.review--
    else if (c.new > 0) c.new--
    else if (c.learn > 0) c.learn--
  }
  return counts
}

/** Service times come as millisecond numbers or date texts; anything else is null. */
export function parseServiceTime(value: unknown): number | null {
  if (value == null || value === '') return null
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (value instanceof Date) return Number.isFinite(value.getTime()) ? value.getTime() : null
  if (typeof value === 'string') {
    const ms = Date.parse(value)
    return Number.isFinite(ms) ? ms : null
  }
  return null
}

export function flag(value: unknown): 0 | 1 {
  return value ? 1 : 0
}

export function numberOr(value: unknown, fallback: number): number {
  if (value == null || value === '') return fallback
  const n = Number(value)
  return Number.isFinite(n) ? n : fallback
}

/** Whole days from the graded card's last review (or now) to its new due time. */
export function intervalDaysAfterGrade(dueMs: number, lastReviewMs: number | null, nowMs: number): number {
  return Math.ceil((dueMs - (lastReviewMs ?? nowMs)) / DAY_MS)
}

type RawStudyRow = Partial<Record<keyof CramCard | 'server_id' | 'front_html' | 'back_html' | 'interval_days', unknown>>

/**
 * Fills a study row's names from the raw columns and clears a review time
 * more than a day ahead, which only a wrong device clock can produce.
 */
export function normaliseStudyRow<T extends StudyCard>(
  raw: RawStudyRow,
  nowMs: number,
  warn: (message: string) => void = (m) => console.warn(m),
): T {
  const row = { ...raw } as Record<string, unknown>
  row.id = raw.id ?? raw.server_id
  row.front = raw.front ?? raw.front_html ?? ''
  row.back = raw.back ?? raw.back_html ?? ''
  row.interval = raw.interval ?? raw.interval_days ?? 0
  row.parent_card_id = raw.parent_card_id ?? null
  const last = raw.last_reviewed == null || raw.last_reviewed === 0 ? null : Number(raw.last_reviewed)
  if (last != null && last > nowMs + DAY_MS) {
    warn(`[DB] Card ${row.id} has corrupted future last_reviewed (${new Date(last).toISOString()}). Clamping to null.`)
    row.last_reviewed = null
  } else {
    row.last_reviewed = last
  }
  return row as unknown as T
}

/** Cram orders: shuffle, hardest (stability ascending, unknown last) or card order. */
export function sortCramCards<T extends { stability?: number | null; card_order?: number | null }>(
  cards: readonly T[],
  mode: string | null | undefined,
  random: () => number = Math.random,
): T[] {
  const list = [...cards]
  if (mode === 'shuffle') {
    for (let i = list.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1))
      ;[list[i], list[j]] = [list[j], list[i]]
    }
    return list
  }
  if (mode === 'hardest') {
    const key = (c: T) => (c.stability && c.stability > 0 ? c.stability : Infinity)
    return list.sort((a, b) => {
      const ka = key(a)
      const kb = key(b)
      return ka === kb ? 0 : ka < kb ? -1 : 1
    })
  }
  return list.sort((a, b) => (a.card_order ?? 0) - (b.card_order ?? 0))
}

export function parseCardIds(json: string | null | undefined): number[] {
  try {
    const parsed: unknown = JSON.parse(json ?? '')
    return Array.isArray(parsed) ? parsed.map(Number) : []
  } catch {
    return []
  }
}
