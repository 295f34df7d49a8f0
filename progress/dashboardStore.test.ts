import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { getAppCache, setAppCache } from '../store/appCache'
import { run } from '../store/database'
import { addCards, addDecks } from '../store/flashcardFixtures'
import { DAY_MS, LOCAL_MIDNIGHT, TEST_NOW, TEST_TZ, fixClock, insertAttempts, openTestDatabase, wipeTables } from '../store/qbankTestKit'
import { settingsStore } from '../store/settingsStore'
import { useDashboardStore } from './dashboardStore'

const zone = process.env.TZ
process.env.TZ = TEST_TZ

const PAYLOAD = {
  latest_desktop_version: '18.23.0',
  pulse: { new_due: 40, learn_due: 6, review_due: 7, reviews_today: 12, streak: 9 },
  pace: { week_hours: 2.5, total_hours: 30 },
  qbank: { answers_today: 1, questions_answered: 80, arena_target: 200 },
  qbank_pace: { total_hours: 4, avg_seconds_per_question: 41, week_questions: 0 },
  charts: { heatmap_data: { '2026-03-10': 15 } },
}

async function reviewCards(count: number, at: number): Promise<void> {
  const rows = Array.from({ length: count }, (_, i) => [i + 1, at])
  await run(`INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES ${rows.map(() => '(?, 1, 3, ?)').join(', ')}`, rows.flat())
}

beforeAll(() => openTestDatabase('dashboard'))
beforeEach(async () => {
  setActivePinia(createPinia())
  fixClock()
  settingsStore.removeItem('sidebar_collapsed')
  await wipeTables()
})
afterAll(() => {
  setClock(null)
  process.env.TZ = zone
})

describe('dashboard store over the local database', () => {
  it('initFromCache: the cached payload with the local figures laid over it', async () => {
    await setAppCache('main', PAYLOAD)
    // Deck 2 sits under deck 1; deck 1's live counts already include its three due reviews.
    await addDecks({ id: 1 }, { id: 2, parent: 1 })
    await addCards(100, 3, 2, { state: 2, due: TEST_NOW - DAY_MS, last_reviewed: TEST_NOW - 5 * DAY_MS })
    await reviewCards(15, LOCAL_MIDNIGHT + 60_000)
    await insertAttempts([{ question: 1 }, { question: 2 }, { question: 3, seconds: 60 }])

    const store = useDashboardStore()
    expect(await store.initFromCache()).toBe(true)
    expect(store.$state).toMatchObject({
      latestDesktopVersion: '18.23.0',
      streak: 9,
      reviewsToday: 15, // server 12, 15 distinct cards locally
      newCount: 0,
      learnCount: 0,
      reviewCount: 3,
      weekHours: 2.5, // no local time recorded: the server's week stays
      totalStudyHours: 30,
      qbankDoneToday: 3,
      qbankDone: 80,
      qbankPaceStats: { total_hours: 4, avg_seconds_per_question: 41, week_questions: 3, avg_seconds_per_card: 20 },
      heatmapData: { '2026-03-10': 15 },
    })
    expect(store.totalDue).toBe(3)
    expect(store.activityDay.labels).toHaveLength(24)
    expect(store.activityDay.data.reduce((a, b) => a + b, 0)).toBe(15)
  })

  it('initFromCache without a cached payload: zeros plus local figures, and the sidebar flag', async () => {
    settingsStore.setItem('sidebar_collapsed', 'true')
    await reviewCards(2, TEST_NOW - 60_000)
    const store = useDashboardStore()
    expect(await store.initFromCache()).toBe(false)
    expect(store.$state).toMatchObject({ reviewsToday: 2, streak: 0, newCount: 0, isSidebarCollapsed: true, heatmapData: {} })
    expect(store.qbankPaceStats).toEqual({ total_hours: 0, week_hours: 0, week_questions: 0, avg_seconds_per_card: 0 })

    store.setSidebarCollapsed(false)
    expect(settingsStore.getItem('sidebar_collapsed')).toBe('false')
  })

  it('updateFromApi keeps the payload as the cached copy; a refresh re-reads local figures and bumps the counter', async () => {
    const store = useDashboardStore()
    store.updateFromApi(PAYLOAD)
    expect(store.reviewsToday).toBe(12)
    await vi.waitFor(async () => expect(await getAppCache('main')).toEqual(PAYLOAD))

    await reviewCards(20, TEST_NOW - 1000)
    store.triggerHiveRefresh()
    expect(store.hiveRefreshTrigger).toBe(1)
    await vi.waitFor(() => expect(store.reviewsToday).toBe(20))

    store.updateFromApi(null)
    expect(store.reviewsToday).toBe(20)
  })
})
