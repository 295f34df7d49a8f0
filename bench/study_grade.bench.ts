// Grade-to-next-card time of a study session on a 30,000-card collection (300 decks × 100 cards),
// through the real SQL bridge: from the grade call until the next card is current, and until
// that grade's writes have landed. Offline, so only the local writes and the queued grade count;
// the page's rendering is not included (bench/study_grade.chromium.ts measures it in Chromium).
// Run: npx vitest bench --run bench/study_grade.bench.ts
import { beforeAll, bench, describe } from 'vitest'
import { effectScope } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { batchUpsertCards } from '../store/cards'
import { batchUpsertProgress } from '../store/cardProgress'
import { openDatabaseForTest, run } from '../store/database'
import { batchUpsertDecks } from '../store/decks'
import type { ServiceCard, ServiceDeck, ServiceProgress } from '../store/flashcardTypes'
import { useStudySession } from '../pulse/useStudySession'

const NOW = Date.UTC(2026, 11, 15, 9)
const DAY = 86_400_000
const GRADES = 200

function collection(): { decks: ServiceDeck[]; cards: ServiceCard[]; progress: ServiceProgress[] } {
  const decks: ServiceDeck[] = []
  for (let id = 1; id <= 300; id++) decks.push({ id, title: `Deck ${id}`, parent_id: id === 1 ? null : id <= 10 ? 1 : null, new_count: 20 })
  const cards: ServiceCard[] = []
  const progress: ServiceProgress[] = []
  let id = 0
  for (const d of decks) {
    for (let i = 0; i < 100; i++) {
      id++
      cards.push({ id, deck_id: d.id, front: `Front ${id}`, back: `Back ${id}`, order: i })
      const review = i % 3 === 0
      progress.push({
        id,
        deck_id: d.id,
        state: review ? 2 : 0,
        stability: review ? 5 + (i % 7) : 0,
        difficulty: review ? 5 : 0,
        due: review ? NOW - (i % 5) * 3_600_000 : NOW,
        last_reviewed: review ? NOW - 6 * DAY : null,
      })
    }
  }
  return { decks, cards, progress }
}

const pct = (sorted: number[], p: number): number => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]

beforeAll(async () => {
  await openDatabaseForTest('bench-study-grade.db')
  setClock(() => NOW)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false })
  await run('DELETE FROM decks; DELETE FROM cards; DELETE FROM card_progress; DELETE FROM pending_actions; DELETE FROM deck_settings')
  const { decks, cards, progress } = collection()
  await batchUpsertDecks(decks)
  for (const d of decks) {
    await batchUpsertCards(cards.filter((c) => c.deck_id === d.id), d.id)
  }
  await batchUpsertProgress(progress, 1)
  await run('INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day) VALUES (1, 9999, 9999)')
}, 600_000)

describe('study session', () => {
  bench(
    `grade to next card, ${GRADES} grades`,
    async () => {
      setActivePinia(createPinia())
      const scope = effectScope()
      const session = scope.run(() => useStudySession({ deckId: 1, alert: () => {}, isVisible: () => true }))!
      await session.start()
      session.stopTimer()
      const shown: number[] = []
      const landed: number[] = []
      for (let i = 0; i < GRADES && session.current.value; i++) {
        session.showAnswer()
        const t0 = performance.now()
        // The next card is current when grade() returns to the caller; the writes follow.
        const writing = session.grade(((i % 4) + 1) as 1 | 2 | 3 | 4)
        shown.push(performance.now() - t0)
        await writing
        landed.push(performance.now() - t0)
      }
      scope.stop()
      const figures = (times: number[]) => {
        const sorted = [...times].sort((a, b) => a - b)
        return `p50 ${pct(sorted, 50).toFixed(1)} ms, p99 ${pct(sorted, 99).toFixed(1)} ms`
      }
      console.log(
        `[bench] queue ${session.queue.value.length} cards, ${shown.length} grades; grade-to-next ${figures(shown)}; writes landed ${figures(landed)}`,
      )
    },
    { iterations: 1, warmupIterations: 0 },
  )
})
