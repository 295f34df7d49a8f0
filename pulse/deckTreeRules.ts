// The deck library's tree: live counts, sort modes, the header figures, expansion memory and icons.
import { compareTitles } from '../store/flashcardRules'
import type { DeckCounts } from '../store/flashcardTypes'

export interface DeckEntry {
  server_id: number
  title: string
  icon?: string | null
  parent_id: number | null
  is_hidden?: number
  new_count: number
  learn_count: number
  review_count: number
  total_cards?: number
}

export type DeckSortMode = 'due' | 'alpha' | 'cards'

export const SORT_LABELS: Readonly<Record<DeckSortMode, string>> = {
  due: 'Due Reviews',
  alpha: 'Alphabetical',
  cards: 'Total Cards',
}

export function readSortMode(raw: string | null): DeckSortMode {
  return raw === 'alpha' || raw === 'cards' || raw === 'due' ? raw : 'due'
}

export function dueTotal(d: Pick<DeckEntry, 'new_count' | 'learn_count' | 'review_count'>): number {
  return (Number(d.new_count) || 0) + (Number(d.learn_count) || 0) + (Number(d.review_count) || 0)
}

/** The counts shown are always the local ones where the deck has them. */
export function applyLiveCounts<T extends DeckEntry>(decks: readonly T[], counts: Readonly<Record<number, DeckCounts>>): T[] {
  return decks.map((d) => {
    const c = counts[Number(d.server_id)]
    return c ? { ...d, new_count: c.new, learn_count: c.learn, review_count: c.review } : { ...d }
  })
}

export function sortTopLevel<T extends DeckEntry>(decks: readonly T[], mode: DeckSortMode): T[] {
  const list = [...decks]
  if (mode === 'alpha') return list.sort((a, b) => compareTitles(a.title, b.title))
  if (mode === 'cards') return list.sort((a, b) => (Number(b.total_cards) || 0) - (Number(a.total_cards) || 0))
  return list.sort((a, b) => dueTotal(b) - dueTotal(a) || compareTitles(a.title, b.title))
}

export interface DeckTree<T extends DeckEntry> {
  top: T[]
  children: Map<number, T[]>
  /** Visible decks at all levels. */
  visibleCount: number
  /** New + learning + due over the visible top-level decks (their counts include sub-decks). */
  total: number
}

export function buildDeckTree<T extends DeckEntry>(decks: readonly T[], mode: DeckSortMode): DeckTree<T> {
  const visible = decks.filter((d) => !Number(d.is_hidden))
  const ids = new Set(visible.map((d) => Number(d.server_id)))
  const children = new Map<number, T[]>()
  for (const d of visible) {
    if (d.parent_id == null) continue
    const list = children.get(Number(d.parent_id)) ?? []
    list.push(d)
    children.set(Number(d.parent_id), list)
  }
  for (const list of children.values()) list.sort((a, b) => compareTitles(a.title, b.title))
  // A deck whose parent is hidden is hidden with it.
  const reachable = new Set<number>()
  const top = sortTopLevel(
    visible.filter((d) => d.parent_id == null),
    mode,
  )
  const walk = (d: T): void => {
    reachable.add(Number(d.server_id))
    for (const c of children.get(Number(d.server_id)) ?? []) walk(c)
  }
  top.forEach(walk)
  return {
    top,
    children,
    visibleCount: [...ids].filter((id) => reachable.has(id)).length,
    total: top.reduce((sum, d) => sum + dueTotal(d), 0),
  }
}

/** Stored expanded ids; null when nothing was stored yet, none when the value is unreadable. */
export function parseExpanded(raw: string | null): number[] | null {
  if (raw === null) return null
  try {
    const value: unknown = JSON.parse(raw)
    return Array.isArray(value) ? value.map(Number).filter((n) => Number.isFinite(n)) : []
  } catch {
    return []
  }
}

/** First visit: open the top-level decks that have something to study. */
export function defaultExpanded(top: readonly DeckEntry[]): number[] {
  return top.filter((d) => dueTotal(d) > 0).map((d) => Number(d.server_id))
}

export type DeckIcon =
  | { kind: 'markup'; value: string; name: string }
  | { kind: 'class'; value: string; name: string }
  | { kind: 'text'; value: string; name: string }

const LEADING_EMOJI = /^(\p{Extended_Pictographic}(?:\uFE0F|\u20E3|\p{Emoji_Modifier}|\u200D\p{Extended_Pictographic})*)\s*([\s\S]*)$/u

/** Icon and name of a row; markup icons must still be cleaned by the caller. */
export function deckIcon(icon: string | null | undefined, title: string): DeckIcon {
  const i = (icon ?? '').trim()
  if (i) {
    if (i.includes('<') && i.includes('>')) return { kind: 'markup', value: i, name: title }
    if (i.startsWith('bi ') || i.startsWith('bi-')) return { kind: 'class', value: i.startsWith('bi-') ? `bi ${i}` : i, name: title }
    return { kind: 'text', value: i, name: title }
  }
  const m = LEADING_EMOJI.exec(title)
  if (m) return { kind: 'text', value: m[1], name: m[2] }
  return { kind: 'text', value: '📁', name: title }
}
