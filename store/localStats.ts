// Dashboard figures computed from the local review log and attempts (read only).
import { now } from '../app/clock'
import { query } from './database'
import { PRACTICE_ATTEMPT_SQL } from './qbankAttempts'
import { localMidnight, roundTo1, utcDayStart } from './rowValues'

const DAY_MS = 86_400_000
const HOUR_S = 3600

export async function getLocalReviewsToday(): Promise<number> {
  const rows = await query<{ cnt: number }>('SELECT COUNT(DISTINCT card_server_id) AS cnt FROM revlog WHERE reviewed_at >= ?', [
    localMidnight(now()),
  ])
  return Number(rows[0]?.cnt ?? 0)
}

export interface LocalPaceStats {
  total_hours: number
  week_hours: number
  month_hours: number
  avg_front_seconds: number
  avg_back_seconds: number
  avg_seconds_per_card: number
  flashcards_per_hour: number
}

export async function getLocalPaceStats(): Promise<LocalPaceStats> {
  const at = now()
  const rows = await query<{
    n: number
    total: number | null
    week: number | null
    month: number | null
    avg_front: number | null
    avg_back: number | null
  }>(
    `SELECT COUNT(*) AS n,
            SUM(COALESCE(front_seconds, 0) + COALESCE(back_seconds, 0)) AS total,
            SUM(CASE WHEN reviewed_at >= ? THEN COALESCE(front_seconds, 0) + COALESCE(back_seconds, 0) ELSE 0 END) AS week,
            SUM(CASE WHEN reviewed_at >= ? THEN COALESCE(front_seconds, 0) + COALESCE(back_seconds, 0) ELSE 0 END) AS month,
            AVG(COALESCE(front_seconds, 0)) AS avg_front,
            AVG(COALESCE(back_seconds, 0)) AS avg_back
     FROM revlog`,
    [at - 7 * DAY_MS, at - 30 * DAY_MS],
  )
  const r = rows[0]
  const count = Number(r?.n ?? 0)
  const totalSeconds = Number(r?.total ?? 0)
  const avgFront = roundTo1(Number(r?.avg_front ?? 0))
  const avgBack = roundTo1(Number(r?.avg_back ?? 0))
  return {
    total_hours: roundTo1(totalSeconds / HOUR_S),
    week_hours: roundTo1(Number(r?.week ?? 0) / HOUR_S),
    month_hours: roundTo1(Number(r?.month ?? 0) / HOUR_S),
    avg_front_seconds: avgFront,
    avg_back_seconds: avgBack,
    avg_seconds_per_card: roundTo1(avgFront + avgBack),
    flashcards_per_hour: totalSeconds > 0 ? Math.round(count / (totalSeconds / HOUR_S)) : 0,
  }
}

export interface ActivitySeries {
  labels: string[]
  data: number[]
}

export interface LocalReviewActivity {
  activity_day: ActivitySeries
  activity_week: ActivitySeries
  activity_month: ActivitySeries
  activity_90d: ActivitySeries
  activity_180d: ActivitySeries
  activity_365d: ActivitySeries
}

const monthDay = (d: Date): string => `${d.getMonth() + 1}/${d.getDate()}`

// One formatter each, made once: toLocaleDateString builds a new one per call, which costs a
// long main-thread task when a study session refreshes these figures after a grade.
const weekdayName = new Intl.DateTimeFormat('en-US', { weekday: 'short' })
const monthAndDay = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' })
const monthName = new Intl.DateTimeFormat('en-US', { month: 'short' })

const ACTIVITY_WINDOWS: Array<[keyof LocalReviewActivity, number, number, (d: Date) => string]> = [
  ['activity_day', 1, 24, (d) => `${String(d.getHours()).padStart(2, '0')}:00`],
  ['activity_week', 7, 7, (d) => weekdayName.format(d)],
  ['activity_month', 30, 30, monthDay],
  ['activity_90d', 90, 90, monthDay],
  ['activity_180d', 180, 26, (d) => monthAndDay.format(d)],
  ['activity_365d', 365, 52, (d) => monthName.format(d)],
]

/** Histogram of `times` over the `days` before `at`, cut into `buckets` equal buckets. */
export function activityHistogram(
  times: number[],
  at: number,
  days: number,
  buckets: number,
  label: (bucketStart: Date) => string,
): ActivitySeries {
  const start = at - days * DAY_MS
  const width = (days * DAY_MS) / buckets
  const labels = Array.from({ length: buckets }, (_, i) => label(new Date(start + i * width)))
  const data = new Array<number>(buckets).fill(0)
  for (const t of times) {
    if (t < start) continue
    const i = Math.floor((t - start) / width)
    if (i < buckets) data[i]++
  }
  return { labels, data }
}

export function buildReviewActivity(times: number[], at: number): LocalReviewActivity {
  const out = {} as LocalReviewActivity
  for (const [field, days, buckets, label] of ACTIVITY_WINDOWS) {
    out[field] = activityHistogram(times, at, days, buckets, label)
  }
  return out
}

export async function getLocalReviewActivity(): Promise<LocalReviewActivity> {
  const at = now()
  const rows = await query<{ reviewed_at: number }>(
    'SELECT reviewed_at FROM revlog WHERE reviewed_at >= ? ORDER BY reviewed_at ASC',
    [at - 365 * DAY_MS],
  )
  return buildReviewActivity(
    rows.map((r) => Number(r.reviewed_at)),
    at,
  )
}

/** Attempt rows since the start of the current UTC day. */
export async function getLocalQBankAnswersToday(): Promise<number> {
  const rows = await query<{ cnt: number }>('SELECT COUNT(*) AS cnt FROM qbank_attempts WHERE created_at >= ?', [
    utcDayStart(now()),
  ])
  return Number(rows[0]?.cnt ?? 0)
}

export async function getLocalQBankAnswersTotal(): Promise<number> {
  const rows = await query<{ cnt: number }>(
    `SELECT COUNT(DISTINCT question_server_id) AS cnt FROM qbank_attempts WHERE ${PRACTICE_ATTEMPT_SQL}`,
  )
  return Number(rows[0]?.cnt ?? 0)
}

export interface LocalQBankPaceStats {
  total_hours: number
  week_hours: number
  week_questions: number
  avg_seconds_per_card: number
}

export async function getLocalQBankPaceStats(): Promise<LocalQBankPaceStats> {
  const since = now() - 7 * DAY_MS
  const rows = await query<{ total: number | null; week: number | null; week_n: number | null; avg: number | null }>(
    `SELECT SUM(time_spent_seconds) AS total,
            SUM(CASE WHEN created_at >= ? THEN time_spent_seconds ELSE 0 END) AS week,
            SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END) AS week_n,
            AVG(time_spent_seconds) AS avg
     FROM qbank_attempts`,
    [since, since],
  )
  const r = rows[0]
  return {
    total_hours: roundTo1(Number(r?.total ?? 0) / HOUR_S),
    week_hours: roundTo1(Number(r?.week ?? 0) / HOUR_S),
    week_questions: Number(r?.week_n ?? 0),
    avg_seconds_per_card: roundTo1(Number(r?.avg ?? 0)),
  }
}
