// Flashcard store timings through the real SQL bridge, next to the same SQL run directly in C++.
// Run: npx vitest bench --run bench/flashcard_store.bench.ts
// (needs the build: the bridge comes from build/, the direct runner from build/bench/flashcards/)
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { beforeAll, bench, describe, inject } from 'vitest'
import { setClock } from '../app/clock'
import { batchUpsertCards } from '../store/cards'
import { batchUpsertProgress } from '../store/cardProgress'
import { getDatabase, openDatabaseForTest, run } from '../store/database'
import { getActualLiveDeckCounts, getRealDeckCounts } from '../store/deckCounts'
import { getDueCardsForDeck } from '../store/deckQueues'
import { batchUpsertDecks } from '../store/decks'
import type { ServiceCard, ServiceDeck, ServiceProgress } from '../store/flashcardTypes'

const NOW = Date.UTC(2026, 11, 15, 9)
const DAY = 86_400_000
const CARDS_PER_DECK = 100
const REPEAT = 7

// Deterministic data: the same collection on every run.
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

/** 300 decks: 6 top-level, 7 children each, 3 grandchildren each, one more level under those. */
function makeDecks(): ServiceDeck[] {
  const decks: ServiceDeck[] = []
  let id = 0
  const add = (parent: number | null): number => {
    id++
    decks.push({ id, title: `Deck ${id}`, parent_id: parent, new_count: 20 })
    return id
  }
  for (let t = 0; t < 6; t++) {
    const top = add(null)
    for (let c = 0; c < 7; c++) {
      const child = add(top)
      for (let g = 0; g < 3; g++) add(add(child))
    }
  }
  return decks
}

function makeCards(decks: ServiceDeck[]): { cards: ServiceCard[]; progress: ServiceProgress[] } {
  const rnd = random(7)
  const cards: ServiceCard[] = []
  const progress: ServiceProgress[] = []
  let id = 0
  for (const deck of decks) {
    for (let i = 0; i < CARDS_PER_DECK; i++) {
      id++
      cards.push({ id, deck_id: deck.id, front: `<p>Front ${id}</p>`, back: `<p>Back ${id}</p>`, order: i })
      // The first fifth of each deck are cloze notes of three.
      const parent = i < CARDS_PER_DECK / 5 ? 1_000_000 + id - (i % 3) : null
      const r = rnd()
      const state = r < 0.45 ? 0 : r < 0.55 ? 1 : r < 0.6 ? 3 : 2
      const studied = state !== 0
      const due =
        state === 0 ? NOW : state === 2 ? NOW + Math.round((rnd() * 25 - 5) * DAY) : NOW + Math.round((rnd() * 20 - 4) * 3600_000)
      const reviewedToday = studied && rnd() < 0.1
      progress.push({
        id,
        deck_id: deck.id,
        state,
        stability: studied ? 0.5 + rnd() * 60 : 0,
        difficulty: studied ? 1 + rnd() * 9 : 0,
        interval: studied ? Math.round(rnd() * 40) : 0,
        reps: studied ? 1 + Math.round(rnd() * 10) : 0,
        due,
        last_review: studied ? (reviewedToday ? NOW - 3600_000 : NOW - Math.round((1 + rnd() * 30) * DAY)) : null,
        is_suspended: rnd() < 0.02,
        parent_card_id: parent,
        first_studied_at: studied ? (reviewedToday && rnd() < 0.02 ? NOW - 3600_000 : NOW - 40 * DAY) : null,
      })
    }
  }
  return { cards, progress }
}

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

async function timeIt(work: () => Promise<unknown>, repeat = REPEAT): Promise<number> {
  await work() // warm
  const times: number[] = []
  for (let i = 0; i < repeat; i++) {
    const started = performance.now()
    await work()
    times.push(performance.now() - started)
  }
  return median(times)
}

interface Recorded {
  sql: string
  values: unknown[]
}

/** Runs `work` once while recording every read it sends over the bridge. */
async function recordReads(work: () => Promise<unknown>): Promise<Recorded[]> {
  const db = getDatabase()
  const select = db.select
  const seen: Recorded[] = []
  db.select = ((sql: string, values: unknown[] = []) => {
    seen.push({ sql, values })
    return select.call(db, sql, values)
  }) as typeof db.select
  try {
    await work()
  } finally {
    db.select = select
  }
  return seen
}

function directRunner(): string | null {
  const build = resolve(__dirname, '..', process.env.DOZUZO_BUILD_DIR ?? 'build')
  const file = join(build, 'bench', 'flashcards', 'flashcard-direct-sql')
  return existsSync(file) ? file : null
}

const DB_FILE = `bench-flashcards-${process.pid}.db`
const figures: Array<[string, string]> = []

beforeAll(async () => {
  setClock(() => NOW)
  if (!(await openDatabaseForTest(DB_FILE))) throw new Error('no database')
  const decks = makeDecks()
  const { cards, progress } = makeCards(decks)
  await batchUpsertDecks(decks)
  await run(
    `INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day) VALUES ${decks.map(() => '(?, ?, ?)').join(',')}`,
    decks.flatMap((d) => [d.id, 20, d.id % 2 ? 200 : 9999]),
  )
  await batchUpsertCards(cards, 0)

  let started = performance.now()
  await batchUpsertProgress(progress, 0)
  figures.push(['batchUpsertProgress 30,000 new rows', `${(performance.now() - started).toFixed(0)} ms`])
  started = performance.now()
  await batchUpsertProgress(progress, 0)
  figures.push(['batchUpsertProgress 30,000 rows onto existing', `${(performance.now() - started).toFixed(0)} ms`])

  const dueMs = await timeIt(() => getDueCardsForDeck(1))
  const liveMs = await timeIt(() => getActualLiveDeckCounts())
  const queue = await getDueCardsForDeck(1)

  const grades = Array.from({ length: 500 }, (_, i) => progress[(i * 61) % progress.length])
  await run(
    `INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES ${grades.map(() => "('pulse_grade', ?, 0, ?)").join(',')}`,
    grades.flatMap((p, i) => [JSON.stringify({ card_id: p.id, deck_id: p.deck_id, original_state: p.state, rating: 3 }), NOW - i * 1000]),
  )
  const realMs = await timeIt(() => getRealDeckCounts())

  const phases = [
    { name: 'getDueCardsForDeck', statements: await recordReads(() => getDueCardsForDeck(1)) },
    { name: 'getActualLiveDeckCounts', statements: await recordReads(() => getActualLiveDeckCounts()) },
  ]
  let direct: Record<string, number> | null = null
  const runner = directRunner()
  if (runner) {
    const phaseFile = join(mkdtempSync(join(tmpdir(), 'flashcard-bench-')), 'phases.json')
    writeFileSync(phaseFile, JSON.stringify(phases))
    const dbPath = join(inject('bridgeDataDir'), DB_FILE)
    direct = JSON.parse(execFileSync(runner, [dbPath, phaseFile, String(REPEAT)], { encoding: 'utf8' }))
  }
  const ratio = (name: string, ms: number) =>
    direct ? `${ms.toFixed(1)} ms page-side, ${direct[name].toFixed(1)} ms direct SQL, ratio ${(ms / direct[name]).toFixed(1)}×` : `${ms.toFixed(1)} ms (direct runner not built)`
  figures.unshift(
    [`getDueCardsForDeck (top deck, ${queue.length} cards, ${phases[0].statements.length} reads)`, ratio('getDueCardsForDeck', dueMs)],
    [`getActualLiveDeckCounts (300 decks, ${phases[1].statements.length} reads)`, ratio('getActualLiveDeckCounts', liveMs)],
    ['getRealDeckCounts with 500 pending grades', `${realMs.toFixed(1)} ms`],
  )
  console.log(`\nFlashcard store, 30,000 cards in 300 decks (median of ${REPEAT} runs):`)
  for (const [label, value] of figures) console.log(`  ${label}: ${value}`)
}, 600_000)

describe('flashcard store', () => {
  bench('getDueCardsForDeck (top deck)', () => getDueCardsForDeck(1).then(() => undefined), { iterations: 5, time: 0 })
  bench('getActualLiveDeckCounts', () => getActualLiveDeckCounts().then(() => undefined), { iterations: 5, time: 0 })
})
