import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { run } from './database'
import {
  activityHistogram,
  buildReviewActivity,
  getLocalPaceStats,
  getLocalQBankAnswersToday,
  getLocalQBankAnswersTotal,
  getLocalQBankPaceStats,
  getLocalReviewActivity,
  getLocalReviewsToday,
} from './localStats'
import { DAY_MS, LOCAL_MIDNIGHT, TEST_NOW, TEST_TZ, UTC_MIDNIGHT, fixClock, insertAttempts, openTestDatabase, wipeTables } from './qbankTestKit'

// Local day (+05:45) starts at 18:15 UTC the evening before; the UTC day at 00:00.
const zone = process.env.TZ
process.env.TZ = TEST_TZ

beforeAll(() => openTestDatabase('stats'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => {
  setClock(null)
  process.env.TZ = zone
})

async function review(card: number, at: number, front: number | null = 0, back: number | null = 0): Promise<void> {
  await run(
    'INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at, front_seconds, back_seconds) VALUES (?, 1, 3, ?, ?, ?)',
    [card, at, front ?? 0, back ?? 0],
  )
}

describe('review statistics', () => {
  it('counts distinct cards reviewed since local midnight', async () => {
    await review(1, LOCAL_MIDNIGHT)
    await review(1, TEST_NOW)
    await review(2, LOCAL_MIDNIGHT + 1)
    await review(3, LOCAL_MIDNIGHT - 1)
    expect(await getLocalReviewsToday()).toBe(2)
  })

  it('pace: hours over windows, averages and cards per hour', async () => {
    await review(1, TEST_NOW - DAY_MS, 1800, 1800) // 1 h
    await review(2, TEST_NOW - 10 * DAY_MS, 3000, 600) // 1 h
    await review(3, TEST_NOW - 40 * DAY_MS, 3600, 0) // 1 h
    await review(4, TEST_NOW - 40 * DAY_MS, 0, 0)
    expect(await getLocalPaceStats()).toEqual({
      total_hours: 3,
      week_hours: 1,
      month_hours: 2,
      avg_front_seconds: 2100,
      avg_back_seconds: 600,
      avg_seconds_per_card: 2700,
      flashcards_per_hour: 1,
    })
  })

  it('pace is all zero without reviews', async () => {
    expect(await getLocalPaceStats()).toEqual({
      total_hours: 0,
      week_hours: 0,
      month_hours: 0,
      avg_front_seconds: 0,
      avg_back_seconds: 0,
      avg_seconds_per_card: 0,
      flashcards_per_hour: 0,
    })
  })
})

describe('review activity', () => {
  it('puts times into equal buckets from the window start; older and future times drop out', () => {
    const at = 1_000 * DAY_MS
    const series = activityHistogram(
      [at - 7 * DAY_MS - 1, at - 7 * DAY_MS, at - 6 * DAY_MS - 1, at - 6 * DAY_MS, at - 1, at, at + 5],
      at,
      7,
      7,
      () => '',
    )
    expect(series.data).toEqual([2, 1, 0, 0, 0, 0, 1])
  })

  it('labels every series from the local time of its bucket start', () => {
    const activity = buildReviewActivity([], TEST_NOW)
    const shape = Object.fromEntries(Object.entries(activity).map(([k, s]) => [k, [s.labels.length, s.data.length]]))
    expect(shape).toEqual({
      activity_day: [24, 24],
      activity_week: [7, 7],
      activity_month: [30, 30],
      activity_90d: [90, 90],
      activity_180d: [26, 26],
      activity_365d: [52, 52],
    })
    // Now is 07:45 on Tue 10 Mar local; the day window starts 24 h earlier.
    expect(activity.activity_day.labels.slice(0, 3)).toEqual(['07:00', '08:00', '09:00'])
    expect(activity.activity_week.labels).toEqual(['Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon'])
    expect(activity.activity_month.labels[0]).toBe('2/8')
    expect(activity.activity_90d.labels[89]).toBe('3/9')
    expect(activity.activity_180d.labels[0]).toBe('Sep 11')
    expect(activity.activity_365d.labels[0]).toBe('Mar')
  })

  it('reads the review log of the last 365 days', async () => {
    await review(1, TEST_NOW - 30 * 60_000)
    await review(2, TEST_NOW - 400 * DAY_MS)
    const activity = await getLocalReviewActivity()
    expect(activity.activity_day.data[23]).toBe(1)
    expect(activity.activity_365d.data.reduce((a, b) => a + b, 0)).toBe(1)
  })
})

describe('question-bank statistics', () => {
  it('answers today start at the UTC day; the total counts distinct practice questions', async () => {
    await insertAttempts([
      { question: 1, at: UTC_MIDNIGHT },
      { question: 1, at: TEST_NOW },
      { question: 2, at: UTC_MIDNIGHT - 1 }, // local today, UTC yesterday
      { question: 3, selected: null, flagged: true, at: TEST_NOW },
      { question: 4, mode: 'sweat', at: TEST_NOW },
    ])
    expect(await getLocalQBankAnswersToday()).toBe(4)
    expect(await getLocalQBankAnswersTotal()).toBe(2)
  })

  it('pace over all attempts', async () => {
    await insertAttempts([
      { question: 1, seconds: 1800, at: TEST_NOW - DAY_MS },
      { question: 2, seconds: 1800, at: TEST_NOW - 2 * DAY_MS, mode: 'sweat' },
      { question: 3, seconds: 3600, at: TEST_NOW - 9 * DAY_MS },
      { question: 4, seconds: 1, at: TEST_NOW - 9 * DAY_MS },
    ])
    expect(await getLocalQBankPaceStats()).toEqual({ total_hours: 2, week_hours: 1, week_questions: 2, avg_seconds_per_card: 1800.3 })
  })
})
