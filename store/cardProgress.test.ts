import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { openDatabaseForTest, query } from './database'
import {
  batchUpsertProgress,
  getProgressForCard,
  getProgressForDeck,
  markProgressSynced,
  pruneOrphanedProgressForDeck,
  setFirstStudied,
  updateProgressAfterGrade,
} from './cardProgress'
import { DAY, NOW, addCard, addCards, addDecks, clearFlashcardTables } from './flashcardFixtures'
import type { ProgressRow, ServiceProgress } from './flashcardTypes'

beforeAll(async () => {
  expect(await openDatabaseForTest('flashcard-progress.db')).toBe(true)
})
beforeEach(async () => {
  setClock(() => NOW)
  await clearFlashcardTables()
})
afterAll(() => setClock(null))

const HOUR = 3_600_000
const LOCAL = { state: 2, stability: 10, difficulty: 5, interval_days: 10, step: 0, reps: 5, lapses: 1, due: NOW + 3 * DAY }
const SERVICE = { state: 1, stability: 2, difficulty: 7, interval_days: 1, step: 1, reps: 6, lapses: 2, due: NOW + HOUR }
const pick = (row: ProgressRow | null, keys: string[]) =>
  Object.fromEntries(keys.map((k) => [k, (row as unknown as Record<string, unknown>)[k]]))
const SCHEDULING = [...Object.keys(LOCAL), 'last_reviewed']

describe('merging service progress', () => {
  it.each([
    { name: 'an unpushed local grade keeps its scheduling', needsSync: 1, local: NOW - HOUR, service: NOW, wins: 'local', sync: 1 },
    { name: 'a newer service review wins', needsSync: 0, local: NOW - 2 * HOUR, service: NOW - HOUR, wins: 'service', sync: 0 },
    { name: 'an older service review loses', needsSync: 0, local: NOW - HOUR, service: NOW - 2 * HOUR, wins: 'local', sync: 0 },
    { name: 'a review time two days ahead is corrupt', needsSync: 1, local: NOW + 2 * DAY, service: NOW - HOUR, wins: 'service', sync: 0 },
    { name: 'no review time on either side keeps local', needsSync: 0, local: null, service: undefined, wins: 'local', sync: 0 },
  ])('$name', async ({ needsSync, local, service, wins, sync }) => {
    await addCard(1, 1, { ...LOCAL, last_reviewed: local, needs_sync: needsSync, parent_card_id: 40, first_studied_at: NOW - 9 * DAY })
    const item: ServiceProgress = {
      id: 1,
      deck_id: 2,
      ...SERVICE,
      interval: SERVICE.interval_days,
      due: new Date(SERVICE.due).toISOString(),
      last_review: service,
      is_suspended: true,
      is_marked: 1,
      is_leech: true,
      buried_until: NOW + DAY,
      parent_card_id: null,
      first_studied: NOW - DAY,
    }
    await batchUpsertProgress([item], 0)
    const row = await getProgressForCard(1)
    const expected = wins === 'local' ? { ...LOCAL, last_reviewed: local } : { ...SERVICE, last_reviewed: service }
    expect(pick(row, SCHEDULING)).toEqual(expected)
    expect(row).toMatchObject({
      needs_sync: sync,
      is_suspended: 1,
      is_marked: 1,
      is_leech: 1,
      buried_until: NOW + DAY,
      deck_server_id: 2,
      server_updated_at: NOW,
      parent_card_id: 40,
      first_studied_at: NOW - 9 * DAY,
    })
  })

  it('inserts new rows with defaults and parses times leniently', async () => {
    await batchUpsertProgress(
      [
        { id: 1, due: 'not a date', last_reviewed: '2026-12-14T08:00:00Z', first_studied_at: '2026-12-01T00:00:00Z', parent_card_id: 9 },
        { id: 2, deck_id: 4, due: NOW + DAY, last_review: 'garbage', first_studied: 'garbage' },
      ],
      7,
    )
    expect(await getProgressForCard(1)).toMatchObject({
      deck_server_id: 7,
      state: 0,
      stability: 0,
      due: NOW,
      last_reviewed: Date.UTC(2026, 11, 14, 8),
      first_studied_at: Date.UTC(2026, 11, 1),
      parent_card_id: 9,
      buried_until: null,
      needs_sync: 0,
      is_suspended: 0,
    })
    expect(await getProgressForCard(2)).toMatchObject({ deck_server_id: 4, due: NOW + DAY, last_reviewed: null, first_studied_at: null })
    // A later merge fills a missing first-study time but never replaces one.
    await batchUpsertProgress([{ id: 2, first_studied_at: NOW - DAY }, { id: 1, first_studied_at: NOW }], 7)
    expect((await getProgressForCard(2))?.first_studied_at).toBe(NOW - DAY)
    expect((await getProgressForCard(1))?.first_studied_at).toBe(Date.UTC(2026, 11, 1))
  })

  it('merges more than one statement worth of rows', async () => {
    const items = Array.from({ length: 1203 }, (_, i) => ({ id: i + 1, deck_id: 1, state: 2, last_review: NOW }))
    await batchUpsertProgress(items, 0)
    expect(await query('SELECT COUNT(*) AS n FROM card_progress WHERE state = 2')).toEqual([{ n: 1203 }])
  })
})

describe('local grades', () => {
  it('writes the graded card, locks it and sets the first study time once', async () => {
    await addCard(1, 1)
    await updateProgressAfterGrade(1, { state: 2, stability: 3.5, difficulty: 6, reps: 1, lapses: 0, due: NOW + 2.5 * DAY, last_review: NOW }, 0, NOW)
    expect(await getProgressForCard(1)).toMatchObject({
      state: 2,
      stability: 3.5,
      difficulty: 6,
      reps: 1,
      step: 0,
      due: NOW + 2.5 * DAY,
      last_reviewed: NOW,
      interval_days: 3,
      needs_sync: 1,
    })
    await setFirstStudied(1, NOW)
    await setFirstStudied(1, NOW + HOUR)
    expect((await getProgressForCard(1))?.first_studied_at).toBe(NOW)

    // The lock holds against a newer service review until the sync engine releases it.
    await batchUpsertProgress([{ id: 1, state: 1, last_review: NOW + HOUR }], 1)
    expect((await getProgressForCard(1))?.state).toBe(2)
    await markProgressSynced([1])
    await batchUpsertProgress([{ id: 1, state: 1, last_review: NOW + HOUR }], 1)
    expect(await getProgressForCard(1)).toMatchObject({ state: 1, needs_sync: 0 })
  })

  it('without a scheduler card writes zeros, due now and interval 0', async () => {
    await addCard(1, 1, LOCAL)
    await updateProgressAfterGrade(1, null, 2, NOW)
    expect(await getProgressForCard(1)).toMatchObject({ state: 0, stability: 0, step: 2, due: NOW, interval_days: 0, last_reviewed: NOW })
  })
})

describe('pruning orphans', () => {
  it("deletes the subtree's cards the service no longer lists and leaves other decks alone", async () => {
    await addDecks({ id: 1, title: 'Top' }, { id: 2, title: 'Sub', parent: 1 }, { id: 3, title: 'Other' })
    await addCards(1, 3, 1)
    await addCards(10, 3, 2)
    await addCards(20, 2, 3)
    await pruneOrphanedProgressForDeck([{ id: 1 }, { id: 10 }, { id: 11 }], 1)
    expect((await getProgressForDeck(1)).map((r) => r.card_server_id).sort((a, b) => a - b)).toEqual([1, 10, 11])
    expect(await query('SELECT server_id FROM cards ORDER BY server_id')).toEqual(
      [1, 10, 11, 20, 21].map((server_id) => ({ server_id })),
    )
    // An empty list means "nothing known", not "delete everything".
    await pruneOrphanedProgressForDeck([], 1)
    expect(await getProgressForDeck(1)).toHaveLength(3)
  })
})
