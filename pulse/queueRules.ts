// How a study session's queue changes while it runs. The queue is an ordered list plus a
// cursor; cards before the cursor are done. Every function returns a new list.
import type { StudyCard } from '../store/flashcardTypes'

/** A queue entry: a stored card, or a requeued copy whose times are ISO texts. */
export interface QueueCard extends Omit<StudyCard, 'due' | 'last_reviewed'> {
  due: number | string
  last_reviewed: number | string | null
  is_marked?: number
  card_order?: number
}

/** The scheduler's result that a requeued copy carries. */
export interface GradedState {
  state: number
  stability: number
  difficulty: number
  due: number
  reps: number
  lapses: number
  step: number
  last_review: number | null
}

export const iso = (ms: number): string => new Date(ms).toISOString()

export function requeuedCopy<T extends QueueCard>(card: T, next: GradedState): T {
  return {
    ...card,
    stability: next.stability,
    difficulty: next.difficulty,
    state: next.state,
    due: iso(next.due),
    reps: next.reps,
    lapses: next.lapses,
    step: next.step,
    last_reviewed: next.last_review === null ? null : iso(next.last_review),
  }
}

/** After a grade: an optional copy goes to the end, the cursor moves on. */
export function afterGrade<T>(queue: readonly T[], cursor: number, requeued: T | null): { queue: T[]; cursor: number } {
  return { queue: requeued ? [...queue, requeued] : [...queue], cursor: cursor + 1 }
}

/** "Later": the current card goes to the end and the cursor stays, so the next one shows. */
export function moveToEnd<T>(queue: readonly T[], cursor: number): T[] {
  if (cursor < 0 || cursor >= queue.length) return [...queue]
  const list = [...queue]
  const [card] = list.splice(cursor, 1)
  list.push(card)
  return list
}

/** Bury, suspend, delete: the current card leaves; the cursor stays. */
export function removeAt<T>(queue: readonly T[], cursor: number): T[] {
  if (cursor < 0 || cursor >= queue.length) return [...queue]
  const list = [...queue]
  list.splice(cursor, 1)
  return list
}

/** Undo: the saved card goes back at its old index (a copy the grade appended stays). */
export function restoreAt<T>(queue: readonly T[], index: number, saved: T): T[] {
  const list = [...queue]
  if (index >= list.length) list.push(saved)
  else list[index] = saved
  return list
}

export interface SessionCounts {
  new: number
  learn: number
  due: number
}

/** What is left from the cursor on: state 0 new, 1 and 3 learning, anything else due. */
export function sessionCounts(queue: readonly { state: number }[], cursor: number): SessionCounts {
  const counts: SessionCounts = { new: 0, learn: 0, due: 0 }
  for (let i = Math.max(0, cursor); i < queue.length; i++) {
    const state = Number(queue[i].state)
    if (state === 0) counts.new++
    else if (state === 1 || state === 3) counts.learn++
    else counts.due++
  }
  return counts
}

export function isComplete(loading: boolean, length: number, cursor: number): boolean {
  return !loading && length > 0 && cursor >= length
}

/** New cards the local queue lacks against the deck's last reported new count. */
export function missingNewCards(newCount: number | null | undefined, queue: readonly { state: number }[]): number {
  return Number(newCount ?? 0) - queue.filter((c) => Number(c.state) === 0).length
}

/** A saved cram run's cards in the saved order; cards that no longer exist are left out. */
export function orderByIds<T extends { id: number }>(cards: readonly T[], ids: readonly number[]): T[] {
  const byId = new Map(cards.map((c) => [Number(c.id), c]))
  const out: T[] = []
  for (const id of ids) {
    const card = byId.get(Number(id))
    if (card) out.push(card)
  }
  return out
}
