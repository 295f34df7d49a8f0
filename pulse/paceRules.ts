// Pace calculator and the split of a daily new-card target over a deck's sub-decks.

export interface PaceDeck {
  server_id: number
  parent_id: number | null
  title: string
  /** New cards shown for the deck, its sub-decks included. */
  new_count: number
}

export interface PaceShare {
  server_id: number
  title: string
  /** Last part of a "A::B::C" title. */
  name: string
  perDay: number
}

export interface PaceDistribution {
  /** Per deck of the set: its own amount plus that of all its descendants. */
  allocation: Map<number, number>
  /** Descendants with something allocated, largest first. */
  shares: PaceShare[]
}

const positive = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0

/** Days to see every unseen card at this pace, or null without a usable pace. */
export function daysForPace(unseen: number, perDay: number | null | undefined): number | null {
  return positive(perDay) ? Math.ceil(unseen / perDay) : null
}

/** Cards per day to see every unseen card within the days, or null without usable days. */
export function paceForDays(unseen: number, days: number | null | undefined): number | null {
  return positive(days) ? Math.ceil(unseen / days) : null
}

export function lastTitlePart(title: string): string {
  const parts = title.split('::')
  return parts[parts.length - 1].trim()
}

/** The deck first, then breadth-first by level; hidden decks count too. */
export function collectBreadthFirst(rootId: number, decks: readonly PaceDeck[]): PaceDeck[] {
  const byParent = new Map<number, PaceDeck[]>()
  for (const d of decks) {
    if (d.parent_id == null) continue
    const list = byParent.get(Number(d.parent_id)) ?? []
    list.push(d)
    byParent.set(Number(d.parent_id), list)
  }
  const root = decks.find((d) => Number(d.server_id) === rootId)
  if (!root) return []
  const out: PaceDeck[] = [root]
  const seen = new Set([rootId])
  for (let i = 0; i < out.length; i++) {
    for (const child of byParent.get(Number(out[i].server_id)) ?? []) {
      if (seen.has(Number(child.server_id))) continue
      seen.add(Number(child.server_id))
      out.push(child)
    }
  }
  return out
}

export function distributePace(rootId: number, decks: readonly PaceDeck[], target: number): PaceDistribution {
  const set = collectBreadthFirst(rootId, decks)
  const ids = new Set(set.map((d) => Number(d.server_id)))
  const children = new Map<number, number[]>()
  for (const d of set) {
    if (d.parent_id == null || !ids.has(Number(d.parent_id)) || Number(d.server_id) === rootId) continue
    const list = children.get(Number(d.parent_id)) ?? []
    list.push(Number(d.server_id))
    children.set(Number(d.parent_id), list)
  }
  const countOf = new Map(set.map((d) => [Number(d.server_id), Number(d.new_count) || 0]))
  const share = set.map((d) => {
    const id = Number(d.server_id)
    const kids = (children.get(id) ?? []).reduce((sum, k) => sum + (countOf.get(k) ?? 0), 0)
    return Math.max(0, (countOf.get(id) ?? 0) - kids)
  })
  const totalShare = share.reduce((a, b) => a + b, 0) || 1

  const exact = share.map((s) => (target * s) / totalShare)
  const own = exact.map((x) => Math.floor(x))
  let remainder = target - own.reduce((a, b) => a + b, 0)
  const byFraction = exact
    .map((x, index) => ({ index, fraction: x - Math.floor(x) }))
    .sort((a, b) => b.fraction - a.fraction || a.index - b.index)
  for (const { index } of byFraction) {
    if (remainder <= 0) break
    own[index]++
    remainder--
  }

  const ownOf = new Map(set.map((d, i) => [Number(d.server_id), own[i]]))
  const allocation = new Map<number, number>()
  // Deepest decks come last in breadth-first order, so walking backwards sums children first.
  for (let i = set.length - 1; i >= 0; i--) {
    const id = Number(set[i].server_id)
    const kids = (children.get(id) ?? []).reduce((sum, k) => sum + (allocation.get(k) ?? 0), 0)
    allocation.set(id, (ownOf.get(id) ?? 0) + kids)
  }

  const shares = set
    .filter((d) => Number(d.server_id) !== rootId && (allocation.get(Number(d.server_id)) ?? 0) > 0)
    .map((d) => ({
      server_id: Number(d.server_id),
      title: d.title,
      name: lastTitlePart(d.title),
      perDay: allocation.get(Number(d.server_id)) ?? 0,
    }))
    .sort((a, b) => b.perDay - a.perDay)
  return { allocation, shares }
}
