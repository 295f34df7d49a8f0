// Statistics of one deck tree from local data only.
import { now } from '../app/clock'
import { chunk, query } from './database'
import { getDeckByServerId, getTitledSubtree } from './decks'
import { DAY_MS, placeholders, utcStudyDay } from './flashcardRules'
import { buildActivity, buildForecast, type Activity, type Series } from './deckStatsRules'
import type { DeckCounts } from './flashcardTypes'

export interface LocalDeckStats {
  deck_title: string
  total_reviews: number
  retention_rate: number
  avg_stability: number
  /** [unseen, learning, young, mature] */
  maturity_data: [number, number, number, number]
  counts: DeckCounts
  forecast: Series
  activity: Activity
}

interface ProgressSums {
  stability_sum: number | null
  stability_n: number | null
  unseen: number | null
  learning: number | null
  young: number | null
  mature: number | null
  learn_due: number | null
  review_due: number | null
}

export async function getLocalDeckStats(deckId: number): Promise<LocalDeckStats> {
  const t = now()
  const { endOfToday } = utcStudyDay(t)
  const forecastStart = utcStudyDay(t).startOfToday
  const forecastEnd = utcStudyDay(t + 6 * DAY_MS).startOfTomorrow
  const [deck, walk] = await Promise.all([getDeckByServerId(deckId), getTitledSubtree(deckId)])

  const slices = await Promise.all(
    chunk(walk.order).map(async (decks) => {
      const list = placeholders(decks.length)
      const [revlog, sums, due, reviews] = await Promise.all([
        query<{ total: number; passed: number | null }>(
          `SELECT COUNT(*) AS total, SUM(grade > 1) AS passed FROM revlog WHERE deck_server_id IN (${list})`,
          decks,
        ),
        query<ProgressSums>(
          `SELECT SUM(CASE WHEN state > 0 AND stability > 0 THEN stability END) AS stability_sum,
                  SUM(state > 0 AND stability > 0) AS stability_n,
                  SUM(is_suspended = 0 AND state = 0) AS unseen,
                  SUM(is_suspended = 0 AND state IN (1, 3)) AS learning,
                  SUM(is_suspended = 0 AND state = 2 AND interval_days < 21) AS young,
                  SUM(is_suspended = 0 AND state = 2 AND interval_days >= 21) AS mature,
                  SUM(is_suspended = 0 AND state IN (1, 3) AND due <= ?) AS learn_due,
                  SUM(is_suspended = 0 AND state = 2 AND due <= ?) AS review_due
             FROM card_progress WHERE deck_server_id IN (${list})`,
          [endOfToday, endOfToday, ...decks],
        ),
        query<{ due: number }>(
          `SELECT due FROM card_progress WHERE deck_server_id IN (${list})
             AND is_suspended = 0 AND state IN (1, 2, 3) AND due >= ? AND due < ?`,
          [...decks, forecastStart, forecastEnd],
        ),
        query<{ reviewed_at: number }>(
          `SELECT reviewed_at FROM revlog WHERE deck_server_id IN (${list}) AND reviewed_at >= ?`,
          [...decks, t - 30 * DAY_MS],
        ),
      ])
      return { revlog: revlog[0], sums: sums[0], due, reviews }
    }),
  )

  const n = (v: number | null | undefined): number => Number(v ?? 0)
  let total = 0
  let passed = 0
  let stabilitySum = 0
  let stabilityCount = 0
  const maturity: [number, number, number, number] = [0, 0, 0, 0]
  const counts: DeckCounts = { new: 0, learn: 0, review: 0 }
  const dueTimes: number[] = []
  const reviewTimes: number[] = []
  for (const s of slices) {
    total += n(s.revlog?.total)
    passed += n(s.revlog?.passed)
    stabilitySum += n(s.sums?.stability_sum)
    stabilityCount += n(s.sums?.stability_n)
    maturity[0] += n(s.sums?.unseen)
    maturity[1] += n(s.sums?.learning)
    maturity[2] += n(s.sums?.young)
    maturity[3] += n(s.sums?.mature)
    counts.learn += n(s.sums?.learn_due)
    counts.review += n(s.sums?.review_due)
    dueTimes.push(...s.due.map((r) => Number(r.due)))
    reviewTimes.push(...s.reviews.map((r) => Number(r.reviewed_at)))
  }
  counts.new = maturity[0]

  return {
    deck_title: deck?.title ?? 'Deck',
    total_reviews: total,
    retention_rate: total > 0 ? Math.round((passed / total) * 1000) / 10 : 0,
    avg_stability: stabilityCount > 0 ? Math.round((stabilitySum / stabilityCount) * 100) / 100 : 0,
    maturity_data: maturity,
    counts,
    forecast: buildForecast(dueTimes, t),
    activity: buildActivity(reviewTimes, t),
  }
}
