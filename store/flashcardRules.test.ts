import { describe, expect, it, vi } from 'vitest'
import {
  assembleQueue,
  capReviews,
  computeDeckCounts,
  deductPendingGrades,
  indexChildren,
  normaliseStudyRow,
  parseServiceTime,
  sortByTitle,
  sortCramCards,
  utcStudyDay,
  walkSubtree,
} from './flashcardRules'
import type { StudyCard } from './flashcardTypes'

const card = (id: number, extra: Partial<StudyCard> = {}): StudyCard => ({
  id,
  deck_id: 1,
  front: '',
  back: '',
  state: 0,
  stability: 0,
  difficulty: 0,
  interval: 0,
  step: 0,
  reps: 0,
  lapses: 0,
  due: 0,
  last_reviewed: null,
  is_suspended: 0,
  parent_card_id: null,
  ...extra,
})

describe('study day', () => {
  it('uses UTC midnight whatever the time of day', () => {
    const at = Date.UTC(2026, 11, 15, 23, 30)
    expect(utcStudyDay(at)).toEqual({
      startOfToday: Date.UTC(2026, 11, 15),
      endOfToday: Date.UTC(2026, 11, 16) - 1,
      startOfTomorrow: Date.UTC(2026, 11, 16),
    })
    expect(utcStudyDay(Date.UTC(2026, 11, 16)).startOfToday).toBe(Date.UTC(2026, 11, 16))
  })
})

describe('deck titles and walks', () => {
  it('orders titles naturally, ignoring case and accents', () => {
    const titles = ['Deck 10', 'deck 2', 'Émile', 'banana', 'Apple', 'emile b', 'Deck 1']
    expect(sortByTitle(titles.map((title) => ({ title }))).map((d) => d.title)).toEqual([
      'Apple',
      'banana',
      'Deck 1',
      'deck 2',
      'Deck 10',
      'Émile',
      'emile b',
    ])
  })

  it('walks depth-first pre-order, keeps the root without a row, and ends on parent loops', () => {
    const rows = [
      { server_id: 2, parent_id: 1 },
      { server_id: 4, parent_id: 2 },
      { server_id: 3, parent_id: 1 },
      // 5 and 6 are each other's parent; 1 is (wrongly) a child of 4.
      { server_id: 5, parent_id: 6 },
      { server_id: 6, parent_id: 5 },
      { server_id: 1, parent_id: 4 },
    ]
    expect(walkSubtree(1, indexChildren(rows)).order).toEqual([1, 2, 4, 3])
    expect(walkSubtree(5, indexChildren(rows)).order).toEqual([5, 6])
    expect(walkSubtree(99, indexChildren(rows)).order).toEqual([99])
  })
})

describe('queue assembly', () => {
  it('keeps every learning card, then skips groups already present', () => {
    const learning = [card(1, { state: 1, parent_card_id: 50 }), card(2, { state: 1, parent_card_id: 50 })]
    const reviews = [card(3, { state: 2, parent_card_id: 50 }), card(4, { state: 2 }), card(5, { state: 2, parent_card_id: 60 })]
    const fresh = [card(6, { parent_card_id: 60 }), card(7)]
    expect(assembleQueue(learning, reviews, fresh).map((c) => c.id)).toEqual([1, 2, 4, 5, 7])
  })

  it('caps reviews by what is left today, earliest due first', () => {
    const reviews = [card(1, { due: 30 }), card(2, { due: 10 }), card(3, { due: 20 })]
    expect(capReviews(reviews, 50, 48).map((c) => c.id)).toEqual([2, 3])
    expect(capReviews(reviews, 0, 0)).toEqual([])
    expect(capReviews(reviews, 10, 12)).toEqual([])
  })
})

describe('deck counts', () => {
  it('caps new and review at every level and leaves learning uncapped', () => {
    const decks = [
      { server_id: 1, parent_id: null },
      { server_id: 2, parent_id: 1 },
      { server_id: 3, parent_id: 99 }, // parent missing: no entry
    ]
    const m = (entries: Array<[number, number]>) => new Map(entries)
    const counts = computeDeckCounts(decks, {
      settings: new Map([[2, { newLimit: 5, reviewLimit: 3 }]]),
      introduced: m([[2, 1]]),
      reviewed: m([[1, 1]]),
      available: m([[1, 30], [2, 10]]),
      learningDue: m([[1, 2], [2, 40]]),
      reviewDue: m([[2, 10]]),
      cardTotals: m([[1, 7], [2, 9]]),
    })
    expect(counts[2]).toEqual({ new: 4, learn: 40, review: 3, total_cards: 9 })
    // Root has no settings row: new limit 20 minus the branch's 1 introduced.
    expect(counts[1]).toEqual({ new: 19, learn: 42, review: 3, total_cards: 7 })
    expect(counts[3]).toBeUndefined()
  })

  it('deducts pending grades by original state with the fallback chain', () => {
    const counts = { 1: { new: 1, learn: 0, review: 1 }, 2: { new: 0, learn: 1, review: 0 } }
    const grade = (deck: number, original: number) => JSON.stringify({ deck_id: deck, original_state: original })
    deductPendingGrades(counts, [
      grade(1, 0), // new 1 -> 0
      grade(1, 0), // new empty -> review 1 -> 0
      grade(1, 2), // nothing left
      '{not json',
      grade(7, 0), // unknown deck
      grade(2, 2), // review empty, new empty -> learn
    ])
    expect(counts).toEqual({ 1: { new: 0, learn: 0, review: 0 }, 2: { new: 0, learn: 0, review: 0 } })
  })
})

describe('row helpers', () => {
  it('parses service times and rejects garbage', () => {
    expect(parseServiceTime(1234)).toBe(1234)
    expect(parseServiceTime('2026-12-15T09:00:00Z')).toBe(Date.UTC(2026, 11, 15, 9))
    for (const bad of ['soon', '', null, undefined, NaN, {}]) expect(parseServiceTime(bad)).toBeNull()
  })

  it('fills study names and clears a review time more than a day ahead', () => {
    const now = Date.UTC(2026, 11, 15, 9)
    const warn = vi.fn()
    const raw = { server_id: 9, front_html: 'F', interval_days: 3, last_reviewed: now + 2 * 86_400_000 }
    const row = normaliseStudyRow(raw, now, warn)
    expect(row).toMatchObject({ id: 9, front: 'F', back: '', interval: 3, parent_card_id: null, last_reviewed: null })
    expect(warn).toHaveBeenCalledWith(
      '[DB] Card 9 has corrupted future last_reviewed (2026-12-17T09:00:00.000Z). Clamping to null.',
    )
    expect(normaliseStudyRow({ id: 1, last_reviewed: 0 }, now, warn).last_reviewed).toBeNull()
    expect(normaliseStudyRow({ id: 1, last_reviewed: now + 3600_000 }, now, warn).last_reviewed).toBe(now + 3600_000)
  })

  it('sorts cram lists by order, hardest (unknown stability last, stable) and shuffle', () => {
    const cards = [
      { id: 1, card_order: 3, stability: 0 },
      { id: 2, card_order: 1, stability: 5 },
      { id: 3, card_order: 2, stability: 1.5 },
      { id: 4, card_order: 0, stability: 0 },
    ]
    expect(sortCramCards(cards, 'order').map((c) => c.id)).toEqual([4, 2, 3, 1])
    expect(sortCramCards(cards, 'whatever').map((c) => c.id)).toEqual([4, 2, 3, 1])
    expect(sortCramCards(cards, 'hardest').map((c) => c.id)).toEqual([3, 2, 1, 4])
    // random() = 0 swaps each position with the first: a fixed, checkable permutation.
    expect(sortCramCards(cards, 'shuffle', () => 0).map((c) => c.id)).toEqual([2, 3, 4, 1])
    expect(cards.map((c) => c.id)).toEqual([1, 2, 3, 4])
  })
})
