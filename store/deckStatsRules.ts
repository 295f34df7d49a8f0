// Chart series of the deck statistics: forecast by UTC day, activity by local day and hour.
import { DAY_MS, utcStudyDay } from './flashcardRules'

export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const
const HOUR_MS = 3_600_000

export interface Series {
  labels: string[]
  data: number[]
}

/** Seven days from now: label by local weekday, value = cards due in that instant's UTC day. */
export function buildForecast(dueTimes: readonly number[], nowMs: number): Series {
  const labels: string[] = []
  const data: number[] = []
  for (let i = 0; i < 7; i++) {
    const at = nowMs + i * DAY_MS
    const { startOfToday, startOfTomorrow } = utcStudyDay(at)
    labels.push(WEEKDAYS[new Date(at).getDay()])
    data.push(dueTimes.filter((due) => due >= startOfToday && due < startOfTomorrow).length)
  }
  return { labels, data }
}

const localDateKey = (d: Date): string => `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`
const hourLabel = (d: Date): string => `${String(d.getHours()).padStart(2, '0')}:00`

export interface Activity {
  month: Series
  week: Series
  day: Series
}

/** Reviews of the last 30 days per local date, and of the last 24 hours per local clock hour. */
export function buildActivity(reviewTimes: readonly number[], nowMs: number): Activity {
  const perDate = new Map<string, number>()
  const perHour = new Map<string, number>()
  for (const t of reviewTimes) {
    if (t < nowMs - 30 * DAY_MS) continue
    const d = new Date(t)
    perDate.set(localDateKey(d), (perDate.get(localDateKey(d)) ?? 0) + 1)
    if (t >= nowMs - 24 * HOUR_MS) perHour.set(hourLabel(d), (perHour.get(hourLabel(d)) ?? 0) + 1)
  }
  const today = new Date(nowMs)
  const dates = (count: number): Date[] =>
    Array.from({ length: count }, (_, i) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - (count - 1 - i)))
  const monthDays = dates(30)
  const weekDays = dates(7)
  const hours = Array.from({ length: 24 }, (_, i) => new Date(nowMs - (23 - i) * HOUR_MS))
  return {
    month: {
      labels: monthDays.map((d) => d.toLocaleDateString('en-US', { month: 'short', day: 'numeric' })),
      data: monthDays.map((d) => perDate.get(localDateKey(d)) ?? 0),
    },
    week: {
      labels: weekDays.map((d) => WEEKDAYS[d.getDay()]),
      data: weekDays.map((d) => perDate.get(localDateKey(d)) ?? 0),
    },
    day: {
      labels: hours.map(hourLabel),
      data: hours.map((d) => perHour.get(hourLabel(d)) ?? 0),
    },
  }
}
