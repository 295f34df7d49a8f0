import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { openDatabaseForTest, query, run } from './database'
import { batchUpsertCards, getCardsForDeck } from './cards'
import { getProgressForCard } from './cardProgress'
import {
  deleteCramSession,
  getAllCardsForDeck,
  getCardsByIds,
  getCramSession,
  getMarkedCardsForDeck,
  saveCramSession,
} from './cramRuns'
import { getLocalDeckStats } from './deckStats'
import {
  batchUpsertDecks,
  batchUpsertDeckSettings,
  getDeckByServerId,
  getDecks,
  getDeckSettings,
  pruneDeletedDecks,
} from './decks'
import { DAY, NOW, START_OF_TODAY, addCard, addCards, addDecks, clearFlashcardTables } from './flashcardFixtures'
import { getMarkedCount, toggleCardMark } from './marking'
import { batchMarkRevlogSynced, batchUpsertRevlog } from './reviewLog'

beforeAll(async () => {
  expect(await openDatabaseForTest('flashcard-store.db')).toBe(true)
})
beforeEach(async () => {
  setClock(() => NOW)
  await clearFlashcardTables()
})
afterAll(() => setClock(null))

describe('decks and settings', () => {
  it('lists decks in natural title order with the hidden flag, and replaces all but is_public', async () => {
    await batchUpsertDecks([
      { id: 1, title: 'Deck 10' },
      { id: 2, title: 'deck 2', parent_id: 1, new_count: 7 },
      { id: 3, title: 'Ácido' },
      { id: 4, title: 'alpha' },
    ])
    await batchUpsertDeckSettings([{ deck_id: 1, is_hidden: true }])
    const decks = await getDecks()
    expect(decks.map((d) => [d.server_id, d.is_hidden])).toEqual([[3, 0], [4, 0], [2, 0], [1, 1]])
    expect(decks[2]).toMatchObject({ icon: '', parent_id: 1, new_count: 7, learn_count: 0, is_public: 1, synced_at: NOW })

    await run('UPDATE decks SET is_public = 0 WHERE server_id = 2')
    await batchUpsertDecks([{ id: 2, title: 'renamed', icon: 'bi-x' }])
    expect(await getDeckByServerId(2)).toMatchObject({ title: 'renamed', icon: 'bi-x', parent_id: null, new_count: 0, is_public: 0 })
    expect(await getDeckByServerId(99)).toBeNull()
  })

  it('settings default when missing, and an item without is_hidden un-hides', async () => {
    expect(await getDeckSettings(5)).toMatchObject({ new_cards_per_day: 20, max_reviews_per_day: 9999 })
    await batchUpsertDeckSettings([{ deck_server_id: 5, new_cards_per_day: 7, max_reviews_per_day: 30, is_hidden: true }])
    expect(await getDeckSettings(5)).toMatchObject({ new_cards_per_day: 7, max_reviews_per_day: 30, is_hidden: 1 })
    await batchUpsertDeckSettings([{ deck_id: 5 }])
    expect(await getDeckSettings(5)).toMatchObject({ new_cards_per_day: 20, max_reviews_per_day: 9999, is_hidden: 0 })
  })

  it('pruning a deck removes its own cards and progress, not settings, revlog or sub-decks', async () => {
    await addDecks({ id: 1, newPerDay: 5 }, { id: 2, parent: 1 })
    await addCards(1, 2, 1)
    await addCards(10, 1, 2)
    await batchUpsertRevlog([{ server_id: 1, card_id: 1, grade: 3 }])
    await pruneDeletedDecks([1])
    expect(await getDeckByServerId(1)).toBeNull()
    expect(await getDeckByServerId(2)).not.toBeNull()
    expect(await query('SELECT card_server_id FROM card_progress')).toEqual([{ card_server_id: 10 }])
    expect(await query('SELECT server_id FROM cards')).toEqual([{ server_id: 10 }])
    expect((await getDeckSettings(1)).new_cards_per_day).toBe(5)
    expect(await query('SELECT COUNT(*) AS n FROM revlog')).toEqual([{ n: 1 }])
  })
})

describe('cards', () => {
  it('an upsert replaces content and deck but never the card order', async () => {
    await addDecks({ id: 1, title: 'B' }, { id: 2, title: 'A', parent: 1 })
    await batchUpsertCards([{ id: 1, front: 'q', back: 'a', order: 5 }, { id: 2, order: 1 }], 1)
    await batchUpsertCards([{ id: 1, deck_id: 2, front: 'q2', order: 0 }], 1)
    expect(await query('SELECT server_id, deck_id, front_html, back_html, card_order FROM cards ORDER BY server_id')).toEqual([
      { server_id: 1, deck_id: 2, front_html: 'q2', back_html: '', card_order: 5 },
      { server_id: 2, deck_id: 1, front_html: '', back_html: '', card_order: 1 },
    ])
    expect((await getCardsForDeck(1)).map((c) => c.server_id)).toEqual([2, 1])
  })
})

describe('marking and cram', () => {
  it('toggles a mark and queues it; a card without progress stays 0 and queues nothing', async () => {
    await addCard(1, 1)
    expect(await toggleCardMark(99)).toBe(0)
    expect(await toggleCardMark(1)).toBe(1)
    expect(await toggleCardMark(1)).toBe(0)
    const actions = await query<{ action_type: string; payload: string }>('SELECT action_type, payload FROM pending_actions ORDER BY id')
    expect(actions.map((a) => [a.action_type, JSON.parse(a.payload)])).toEqual([
      ['card_action', { card_id: 1, action: 'mark' }],
      ['card_action', { card_id: 1, action: 'unmark' }],
    ])
  })

  it('cram lists hold every card of the tree with progress, suspended and buried included', async () => {
    await addDecks({ id: 1, title: 'Top' }, { id: 2, title: 'Sub', parent: 1 })
    await addCard(1, 1, { order: 3, stability: 4 })
    await addCard(2, 2, { order: 1, is_suspended: 1, is_marked: 1, stability: 0 })
    await addCard(3, 2, { order: 2, buried_until: NOW + DAY, is_marked: 1, stability: 1 })
    await addCard(4, 9, { order: 0 })
    expect((await getAllCardsForDeck(1)).map((c) => c.id)).toEqual([2, 3, 1])
    expect((await getAllCardsForDeck(1, 'hardest')).map((c) => c.id)).toEqual([3, 1, 2])
    const marked = await getMarkedCardsForDeck(1)
    expect(marked.map((c) => c.id)).toEqual([2, 3])
    expect(marked[0]).toMatchObject({ front: 'front 2', card_order: 1, is_marked: 1, deck_id: 2, interval: 0 })
    expect(await getMarkedCount(1)).toBe(2)
    expect((await getCardsByIds([3, 4, 77])).map((c) => c.id).sort()).toEqual([3, 4])
    expect(await getCardsByIds([])).toEqual([])
  })

  it('saves, resumes and deletes a cram run; a broken id list reads as empty', async () => {
    await saveCramSession(1, 'all', 'order', 0, 3, [5, 6, 7])
    setClock(() => NOW + 1000)
    await saveCramSession(1, 'all', 'shuffle', 2, 3, [7, 5, 6])
    expect(await getCramSession(1, 'all')).toMatchObject({
      sort_mode: 'shuffle',
      cursor_index: 2,
      card_ids: [7, 5, 6],
      created_at: NOW,
      updated_at: NOW + 1000,
    })
    expect(await getCramSession(1, 'marked')).toBeNull()
    await run("UPDATE cram_sessions SET card_ids_json = '[oops'")
    expect((await getCramSession(1, 'all'))?.card_ids).toEqual([])
    await deleteCramSession(1, 'all')
    expect(await getCramSession(1, 'all')).toBeNull()
  })
})

describe('review log', () => {
  it('stores service entries once, skipping those without a server id', async () => {
    await batchUpsertRevlog([
      { server_id: 1, card_id: 5, deck_id: 2, grade: 3, state_after: 2, was_offline: true, reviewed_at: '2026-12-14T10:00:00Z' },
      { card_id: 6, grade: 1 },
      { server_id: 2, card_id: 6, grade: 1, reviewed_at: 'nonsense' },
    ])
    await batchUpsertRevlog([{ server_id: 1, card_id: 5, grade: 1 }])
    expect(await query('SELECT server_id, card_server_id, deck_server_id, grade, state_after, was_offline, platform, app_version, reviewed_at, needs_sync FROM revlog ORDER BY server_id')).toEqual([
      { server_id: 1, card_server_id: 5, deck_server_id: 2, grade: 3, state_after: 2, was_offline: 1, platform: 'unknown', app_version: null, reviewed_at: Date.UTC(2026, 11, 14, 10), needs_sync: 0 },
      { server_id: 2, card_server_id: 6, deck_server_id: 0, grade: 1, state_after: 0, was_offline: 0, platform: 'unknown', app_version: null, reviewed_at: NOW, needs_sync: 0 },
    ])
  })

  it('confirms pushed entries one per pair, oldest first, even for a card graded twice', async () => {
    const local = (card: number, at: number) =>
      run('INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES (?, 1, 3, ?)', [card, at])
    await local(1, NOW - 2000)
    await local(1, NOW - 1000)
    await local(2, NOW)
    await batchMarkRevlogSynced([{ card_id: 1, server_id: 501 }, { card_id: 1, server_id: 502 }, { card_id: 3, server_id: 9 }, { server_id: 7 }])
    expect(await query('SELECT card_server_id, server_id, needs_sync FROM revlog ORDER BY reviewed_at')).toEqual([
      { card_server_id: 1, server_id: 501, needs_sync: 0 },
      { card_server_id: 1, server_id: 502, needs_sync: 0 },
      { card_server_id: 2, server_id: null, needs_sync: 1 },
    ])
  })
})

describe('deck statistics', () => {
  it('summarises the subtree from local rows', async () => {
    await addDecks({ id: 1, title: 'Bio' }, { id: 2, title: 'Cells', parent: 1 })
    await addCard(1, 1)
    await addCard(2, 2, { state: 1, due: NOW, stability: 1 })
    await addCard(3, 2, { state: 2, interval_days: 30, due: START_OF_TODAY + DAY + 5, stability: 40 })
    await addCard(4, 1, { state: 2, interval_days: 3, due: NOW - DAY, stability: 2.333 })
    await addCard(5, 1, { state: 2, interval_days: 3, due: NOW, is_suspended: 1 })
    for (const [grade, at] of [[1, NOW - 1000], [3, NOW - 2 * DAY], [4, NOW - 40 * DAY]]) {
      await run('INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES (1, 2, ?, ?)', [grade, at])
    }
    const stats = await getLocalDeckStats(1)
    expect(stats).toMatchObject({
      deck_title: 'Bio',
      total_reviews: 3,
      retention_rate: 66.7,
      avg_stability: 14.44,
      maturity_data: [1, 1, 1, 1],
      counts: { new: 1, learn: 1, review: 1 },
    })
    expect(stats.forecast.data).toEqual([1, 1, 0, 0, 0, 0, 0])
    expect(stats.activity.month.data.reduce((a, b) => a + b, 0)).toBe(2)
    expect(stats.activity.day.data.reduce((a, b) => a + b, 0)).toBe(1)
    expect(stats.activity.day.labels).toHaveLength(24)
    expect((await getLocalDeckStats(42)).deck_title).toBe('Deck')
  })
})
