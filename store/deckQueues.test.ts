import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setClock } from '../app/clock'
import { openDatabaseForTest, run } from './database'
import { buryClozeSiblings } from './cardProgress'
import { getActualLiveDeckCounts, getRealDeckCounts } from './deckCounts'
import { getDueCardsForDeck } from './deckQueues'
import {
  DAY,
  INTRODUCED_TODAY,
  NOW,
  REVIEWED_TODAY,
  START_OF_TODAY,
  addCard,
  addCards,
  addDecks,
  clearFlashcardTables,
} from './flashcardFixtures'

let clock = NOW
beforeAll(async () => {
  expect(await openDatabaseForTest('flashcard-queues.db')).toBe(true)
})
beforeEach(async () => {
  clock = NOW
  setClock(() => clock)
  await clearFlashcardTables()
})
afterAll(() => setClock(null))

const ids = (cards: Array<{ id: number }>) => cards.map((c) => c.id)
const byState = (cards: Array<{ state: number }>, state: number) => cards.filter((c) => c.state === state).length

describe('daily new-card limits', () => {
  it.each([
    { name: '20 a day, 5 introduced, 100 new', introduced: 5, fresh: 100, expected: 15 },
    { name: '20 a day, 12 introduced, 10 new left', introduced: 12, fresh: 10, expected: 8 },
    { name: '20 a day, 25 introduced', introduced: 25, fresh: 10, expected: 0 },
  ])('$name shows $expected', async ({ introduced, fresh, expected }) => {
    await addDecks({ id: 1, newPerDay: 20 })
    await addCards(1000, introduced, 1, INTRODUCED_TODAY)
    await addCards(1, fresh, 1)
    expect((await getActualLiveDeckCounts())[1].new).toBe(expected)
    const queue = await getDueCardsForDeck(1)
    expect(byState(queue, 0)).toBe(expected)
    expect(ids(queue)).toEqual(Array.from({ length: expected }, (_, i) => 1 + i))
  })

  it('a parent limit caps its children; the queue takes the own cards, then children by title', async () => {
    // "alpha" has the larger id but sorts first.
    await addDecks(
      { id: 1, title: 'Parent', newPerDay: 10 },
      { id: 3, title: 'Beta', parent: 1, newPerDay: 20 },
      { id: 2, title: 'alpha', parent: 1, newPerDay: 20 },
    )
    await addCards(100, 3, 1)
    await addCards(300, 20, 3)
    await addCards(200, 20, 2)
    const counts = await getActualLiveDeckCounts()
    expect([counts[1].new, counts[2].new, counts[3].new]).toEqual([10, 20, 20])
    const queue = await getDueCardsForDeck(1)
    expect(ids(queue)).toEqual([100, 101, 102, 200, 201, 202, 203, 204, 205, 206])

    // Without own cards the first child by title fills the whole allowance.
    await run('DELETE FROM card_progress WHERE deck_server_id = 1')
    expect(ids(await getDueCardsForDeck(1))).toEqual([200, 201, 202, 203, 204, 205, 206, 207, 208, 209])
    expect((await getActualLiveDeckCounts())[1].new).toBe(10)
  })

  it('a child allowance spent today leaves the rest to the next child', async () => {
    await addDecks(
      { id: 1, title: 'Parent', newPerDay: 10 },
      { id: 2, title: 'A', parent: 1, newPerDay: 4 },
      { id: 3, title: 'B', parent: 1, newPerDay: 20 },
    )
    await addCards(900, 2, 2, INTRODUCED_TODAY)
    await addCards(200, 10, 2)
    await addCards(300, 10, 3)
    const queue = await getDueCardsForDeck(1)
    // Parent: 10 - 2 introduced = 8; A: 4 - 2 = 2; B takes the other 6.
    expect(ids(queue)).toEqual([200, 201, 300, 301, 302, 303, 304, 305])
    expect((await getActualLiveDeckCounts())[1].new).toBe(8)
  })

  it('a root without settings uses its new_count in the queue but 20 in the counts; children use 20', async () => {
    await addDecks({ id: 1, title: 'Root', newCount: 3 }, { id: 2, title: 'Child', parent: 1 })
    await addCards(100, 30, 1)
    await addCards(200, 30, 2)
    expect(byState(await getDueCardsForDeck(1), 0)).toBe(3)
    expect(byState(await getDueCardsForDeck(2), 0)).toBe(0) // 'Child' has no settings and new_count 0
    const counts = await getActualLiveDeckCounts()
    expect([counts[1].new, counts[2].new]).toEqual([20, 20])
  })
})

describe('cloze siblings', () => {
  it('count once, only the smallest id is picked, and wait until tomorrow once one is studied', async () => {
    await addDecks({ id: 1, newPerDay: 20 })
    await addCards(11, 3, 1, { parent_card_id: 500, order: 1 })
    await addCard(5, 1, { order: 9 })
    expect((await getActualLiveDeckCounts())[1].new).toBe(2)
    expect(ids(await getDueCardsForDeck(1))).toEqual([11, 5])

    await run('UPDATE card_progress SET state = 2, first_studied_at = ?, last_reviewed = ?, due = ? WHERE card_server_id = 11', [
      NOW,
      NOW,
      NOW + 5 * DAY,
    ])
    expect((await getActualLiveDeckCounts())[1].new).toBe(1)
    // Grading also buries the siblings, which keeps them out of today's pick.
    await buryClozeSiblings(11)
    expect(ids(await getDueCardsForDeck(1))).toEqual([5])

    clock = NOW + DAY
    expect((await getActualLiveDeckCounts())[1].new).toBe(2)
    expect(ids(await getDueCardsForDeck(1))).toEqual([12, 5])
  })

  it('a review whose sibling is in learning is skipped; two learning siblings both stay', async () => {
    await addDecks({ id: 1, newPerDay: 20 })
    await addCard(1, 1, { parent_card_id: 50, state: 1, due: NOW - 60_000 })
    await addCard(2, 1, { parent_card_id: 50, state: 3, due: NOW - 30_000 })
    await addCard(3, 1, { parent_card_id: 50, state: 2, due: NOW - 90_000 })
    await addCard(4, 1, { state: 2, due: NOW - 90_000 })
    expect(ids(await getDueCardsForDeck(1))).toEqual([1, 2, 4])
    const counts = (await getActualLiveDeckCounts())[1]
    expect([counts.learn, counts.review]).toEqual([1, 2])
  })

  it('burying hides siblings until the next UTC midnight without another write', async () => {
    await addDecks({ id: 1, newPerDay: 20 })
    await addCard(1, 1, { parent_card_id: 50, state: 2, due: NOW - DAY })
    await addCard(2, 1, { parent_card_id: 50, state: 2, due: NOW - DAY })
    await addCard(3, 1, { parent_card_id: 60 })
    await addCard(4, 1, { parent_card_id: 60 })
    await buryClozeSiblings(1)
    await buryClozeSiblings(3)
    expect(ids(await getDueCardsForDeck(1))).toEqual([1, 3])
    clock = START_OF_TODAY + DAY - 1
    expect(ids(await getDueCardsForDeck(1))).toEqual([1, 3])
    clock = START_OF_TODAY + DAY
    expect((await getActualLiveDeckCounts())[1]).toMatchObject({ new: 1, review: 1 })
    await run('UPDATE card_progress SET is_suspended = 1 WHERE card_server_id IN (1, 3)')
    expect(ids(await getDueCardsForDeck(1))).toEqual([2, 4])
  })
})

describe('due learning and reviews', () => {
  it('takes learning cards due by the end of the UTC day, not after', async () => {
    await addDecks({ id: 1, newPerDay: 0 })
    await addCard(1, 1, { state: 1, due: START_OF_TODAY + 23 * 3600_000 })
    await addCard(2, 1, { state: 3, due: NOW - 60_000 })
    await addCard(3, 1, { state: 1, due: START_OF_TODAY + DAY })
    await addCard(4, 1, { state: 1, due: NOW, is_suspended: 1 })
    expect(ids(await getDueCardsForDeck(1))).toEqual([2, 1])
  })

  it('caps reviews at the root by what the whole tree reviewed today, earliest due first', async () => {
    await addDecks({ id: 1, title: 'Root', maxReviews: 50 }, { id: 2, title: 'Child', parent: 1 })
    await addCards(1000, 40, 1, REVIEWED_TODAY)
    await addCards(2000, 5, 2, REVIEWED_TODAY)
    for (let i = 0; i < 8; i++) await addCard(10 + i, i % 2 ? 1 : 2, { state: 2, due: NOW - (i + 1) * 3600_000 })
    // Earliest due are the highest ids here.
    expect(ids(await getDueCardsForDeck(1))).toEqual([17, 16, 15, 14, 13])
    expect((await getActualLiveDeckCounts())[1].review).toBe(5)
  })

  it('caps reviews per level in the counts but only at the root in the queue', async () => {
    await addDecks({ id: 1, title: 'Root' }, { id: 2, title: 'Child', parent: 1, maxReviews: 2 })
    await addCards(1, 5, 2, { state: 2, due: NOW - DAY })
    const counts = await getActualLiveDeckCounts()
    expect([counts[1].review, counts[2].review]).toEqual([2, 2])
    expect((await getDueCardsForDeck(1)).length).toBe(5)
    expect((await getDueCardsForDeck(2)).length).toBe(2)
  })

  it('a review limit of 0 drops reviews but keeps learning and new cards', async () => {
    await addDecks({ id: 1, maxReviews: 0, newPerDay: 5 })
    await addCard(1, 1, { state: 2, due: NOW - DAY })
    await addCard(2, 1, { state: 1, due: NOW })
    await addCard(3, 1)
    expect(ids(await getDueCardsForDeck(1))).toEqual([2, 3])
  })

  it('returns a future review time as null with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await addDecks({ id: 1 })
    await addCard(7, 1, { state: 1, due: NOW, last_reviewed: NOW + 2 * DAY })
    const [card] = await getDueCardsForDeck(1)
    expect(card).toMatchObject({ id: 7, last_reviewed: null, front: 'front 7', interval: 0, parent_card_id: null })
    expect(warn).toHaveBeenCalledWith(
      '[DB] Card 7 has corrupted future last_reviewed (2026-12-17T09:00:00.000Z). Clamping to null.',
    )
    warn.mockRestore()
  })
})

describe('deck trees', () => {
  it('a parent loop cannot make a walk endless', async () => {
    await addDecks({ id: 1, title: 'Top' }, { id: 2, title: 'Loop A', parent: 3 }, { id: 3, title: 'Loop B', parent: 2 })
    await addCard(1, 2, { state: 1, due: NOW - 2 })
    await addCard(2, 3, { state: 1, due: NOW - 1 })
    expect(ids(await getDueCardsForDeck(2))).toEqual([1, 2])
    const counts = await getActualLiveDeckCounts()
    expect(Object.keys(counts)).toEqual(['1'])
  })

  it('counts learn without a cap, own card totals, and skips decks with a missing parent', async () => {
    await addDecks({ id: 1, title: 'Top', newPerDay: 1 }, { id: 2, title: 'Sub', parent: 1 }, { id: 9, parent: 77 })
    await addCards(1, 30, 2, { state: 1, due: NOW })
    await addCards(100, 2, 1)
    const counts = await getActualLiveDeckCounts()
    expect(counts[1]).toEqual({ new: 1, learn: 30, review: 0, total_cards: 2 })
    expect(counts[2]).toEqual({ new: 0, learn: 30, review: 0, total_cards: 30 })
    expect(counts[9]).toBeUndefined()
  })
})

describe('real counts', () => {
  it("take today's unpushed grades off their deck", async () => {
    await addDecks({ id: 1, newPerDay: 20 })
    await addCards(1, 3, 1)
    await addCards(10, 2, 1, { state: 2, due: NOW })
    const grade = (state: number, createdAt: number, synced = 0): Promise<unknown> =>
      run('INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES (?, ?, ?, ?)', [
        'pulse_grade',
        JSON.stringify({ card_id: 1, deck_id: 1, original_state: state }),
        synced,
        createdAt,
      ])
    await grade(0, NOW)
    await grade(2, NOW)
    await grade(0, NOW, 1) // already pushed
    await grade(0, START_OF_TODAY - 1) // yesterday
    await run("INSERT INTO pending_actions (action_type, payload, created_at) VALUES ('pulse_grade', 'oops', ?)", [NOW])
    expect((await getRealDeckCounts())[1]).toEqual({ new: 2, learn: 0, review: 1 })
  })
})
