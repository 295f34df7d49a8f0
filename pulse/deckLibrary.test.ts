// Deck library writes against the real database through the bridge.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { openDatabaseForTest, query, run } from '../store/database'
import { getDecks } from '../store/decks'
import { DAY, NOW, addCard, addDecks, clearFlashcardTables } from '../store/flashcardFixtures'
import type { ProgressRow } from '../store/flashcardTypes'
import {
  applyPaceLimits,
  loadManagedCards,
  releaseCard,
  resetDeckLocal,
  reviewCapOf,
  saveDeckLimits,
  storeDeckHidden,
  unburyAll,
} from './deckLibrary'

beforeAll(async () => {
  expect(await openDatabaseForTest('deck-library.db')).toBe(true)
})
beforeEach(async () => {
  setClock(() => NOW)
  await clearFlashcardTables()
})
afterAll(() => setClock(null))

const hidden = async () => Object.fromEntries((await getDecks()).map((d) => [d.server_id, d.is_hidden]))
const actions = async () =>
  (await query<{ action_type: string; payload: string }>('SELECT action_type, payload FROM pending_actions ORDER BY id')).map(
    (a): Record<string, unknown> => ({ kind: a.action_type, ...(JSON.parse(a.payload) as Record<string, unknown>) }),
  )

describe('deck library writes', () => {
  it('hiding a deck without a settings row writes no local flag; with one it does', async () => {
    await addDecks({ id: 1 }, { id: 2, newPerDay: 15 })
    await storeDeckHidden(1, true)
    await storeDeckHidden(2, true)
    expect(await hidden()).toEqual({ 1: 0, 2: 1 })
    await storeDeckHidden(2, false)
    expect(await hidden()).toEqual({ 1: 0, 2: 0 })
  })

  it('applying pace limits writes every listed sub-deck and the deck, un-hiding a hidden sub-deck, and queues one update each', async () => {
    await addDecks({ id: 1, newPerDay: 20 }, { id: 2, parent: 1 }, { id: 3, parent: 1, newPerDay: 5 })
    await run('UPDATE deck_settings SET is_hidden = 1 WHERE deck_server_id = 3')
    await applyPaceLimits(1, [{ server_id: 2, perDay: 7 }, { server_id: 3, perDay: 3 }], 10, reviewCapOf(''))
    const rows = await query<{ deck_server_id: number; new_cards_per_day: number; max_reviews_per_day: number; is_hidden: number }>(
      'SELECT deck_server_id, new_cards_per_day, max_reviews_per_day, is_hidden FROM deck_settings ORDER BY deck_server_id',
    )
    expect(rows.map((r) => [r.deck_server_id, r.new_cards_per_day, r.max_reviews_per_day, r.is_hidden])).toEqual([
      [1, 10, 9999, 0],
      [2, 7, 9999, 0],
      [3, 3, 9999, 0],
    ])
    expect((await actions()).map((a) => [a.kind, a.deck_id, a.new_cards_per_day])).toEqual([
      ['deck_settings_update', 2, 7],
      ['deck_settings_update', 3, 3],
      ['deck_settings_update', 1, 10],
    ])
  })

  it.each([
    ['', 9999],
    [null, 9999],
    [0, 0],
    [-4, 0],
    [12.7, 12],
  ])('review cap field %j is stored as %d', (value, want) => expect(reviewCapOf(value)).toBe(want))

  it('saving limits stores them and queues the update', async () => {
    await addDecks({ id: 1 })
    await saveDeckLimits(1, 12, 0)
    expect((await query('SELECT new_cards_per_day, max_reviews_per_day FROM deck_settings WHERE deck_server_id = 1'))[0]).toEqual({
      new_cards_per_day: 12,
      max_reviews_per_day: 0,
    })
    expect(await actions()).toEqual([{ kind: 'deck_settings_update', deck_id: 1, new_cards_per_day: 12, max_reviews_per_day: 0 }])
  })

  it('reset returns the whole tree to new but keeps marks and the review log', async () => {
    await addDecks({ id: 1 }, { id: 2, parent: 1 }, { id: 3 })
    const studied = { state: 2, stability: 9, difficulty: 4, reps: 5, lapses: 1, is_marked: 1, is_suspended: 1, buried_until: NOW + DAY, last_reviewed: NOW - DAY, first_studied_at: NOW - 9 * DAY, needs_sync: 1, due: NOW + 3 * DAY }
    await addCard(10, 1, studied)
    await addCard(20, 2, studied)
    await addCard(30, 3, studied)
    await run('INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES (10, 1, 3, ?)', [NOW - DAY])
    await resetDeckLocal(1)
    const rows = await query<ProgressRow>('SELECT * FROM card_progress ORDER BY card_server_id')
    for (const r of rows.slice(0, 2)) {
      expect(r).toMatchObject({ state: 0, stability: 0, difficulty: 0, reps: 0, lapses: 0, is_suspended: 0, buried_until: null, last_reviewed: null, first_studied_at: null, needs_sync: 0, due: NOW, is_marked: 1 })
    }
    expect(rows[2]).toMatchObject({ state: 2, reps: 5 })
    expect(await query('SELECT card_server_id FROM revlog')).toHaveLength(1)
  })

  it('lists buried and suspended cards of the tree with the parent text for a cloze sibling, and releases them', async () => {
    await addDecks({ id: 1 }, { id: 2, parent: 1 })
    await addCard(5001, 2, { buried_until: NOW + DAY, parent_card_id: 5000 })
    await run("INSERT INTO cards (server_id, deck_id, front_html, back_html) VALUES (5000, 2, '<b>Note</b> front', 'note back')")
    await addCard(11, 1, { is_suspended: 1 })
    await addCard(12, 1, { buried_until: NOW - 1 })
    const lists = await loadManagedCards(1)
    expect(lists.buried).toEqual([{ card_id: 5001, front: '<b>Note</b> front', back: 'note back', cloze: 1, short_front: 'Note front' }])
    expect(lists.suspended.map((c) => [c.card_id, c.cloze, c.short_front])).toEqual([[11, 0, 'front 11']])

    await releaseCard(11, 'unsuspend')
    await unburyAll(1)
    expect((await loadManagedCards(1))).toEqual({ buried: [], suspended: [] })
    expect((await actions()).map((a) => [a.action, a.card_id, a.deck_id ?? null])).toEqual([
      ['unsuspend', 11, null],
      ['unbury_all', 1, 1],
    ])
  })
})
