// The study pages in Chromium on a 30,000-card collection (300 decks × 100 cards), with the page
// build (dist) on the real host services through dozuzo-bridge, offline after signing in:
// - grade to next card: from the grade key's keydown until the next card's front is revealed and
//   painted (the frame after it; its fade-in starts there), over 200 grades;
// - deck library first paint: from navigating to the library until the rows of all 300 decks'
//   top level are painted.
// Prints figures; nothing here passes or fails on speed. Build the page first (npx vite build).
// Run: npx playwright test -c bench/playwright.config.ts
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test, type Page } from '@playwright/test'
import { startServices, type StartedServices } from '../test/services.ts'

const DECKS = 300
const CARDS_PER_DECK = 100
// Fewer for a quick look: BENCH_GRADES=20 BENCH_VISITS=5.
const GRADES = Number(process.env.BENCH_GRADES) || 200
const LIBRARY_VISITS = Number(process.env.BENCH_VISITS) || 30
// A quick student: the answer is read this long before grading (BENCH_THINK_MS), while the
// last grade's writes and count refresh may still be running.
const THINK_MS = Number(process.env.BENCH_THINK_MS) || 100
const DATABASE = 'sqlite:dozuzodori_v1.db'

let services: StartedServices
let page: Page

const pct = (sorted: number[], p: number): number => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]

function figures(times: number[]): string {
  const sorted = [...times].sort((a, b) => a - b)
  return `p50 ${pct(sorted, 50).toFixed(1)} ms, p99 ${pct(sorted, 99).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms over ${times.length}`
}

async function ipc(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const response = await fetch(`${services.bridgeUrl}/__ipc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': services.bridgeToken },
    body: JSON.stringify({ cmd, args }),
  })
  const answer = (await response.json()) as { ok: boolean; result?: unknown; error?: string }
  if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`)
  return answer.result
}

const sql = (query: string) => ipc('plugin:sql|execute', { db: DATABASE, query, values: [] })

function valuesList(rows: Array<Array<string | number | null>>): string {
  const literal = (v: string | number | null) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${v.replace(/'/g, "''")}'`)
  return rows.map((r) => `(${r.map(literal).join(',')})`).join(',')
}

function chunks<T>(list: T[], size = 1000): T[][] {
  const out: T[][] = []
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size))
  return out
}

/** Replaces the local flashcard tables with the collection: deck 1 holds decks 2–10, a third of the cards are due reviews. */
async function seedCollection(): Promise<number> {
  const now = Date.now()
  const decks: Array<Array<string | number | null>> = []
  const cards: Array<Array<string | number | null>> = []
  const progress: Array<Array<string | number | null>> = []
  let id = 0
  for (let d = 1; d <= DECKS; d++) {
    decks.push([d, `Deck ${String(d).padStart(3, '0')}`, d === 1 ? null : d <= 10 ? 1 : null, 20])
    for (let i = 0; i < CARDS_PER_DECK; i++) {
      id++
      cards.push([id, d, `<p>Front <b>${id}</b> of deck ${d}</p>`, `<p>Back ${id}</p>`, i])
      const review = i % 3 === 0
      progress.push([id, d, review ? 2 : 0, review ? 5 + (i % 7) : 0, review ? 5 : 0, review ? now - (i % 5) * 3_600_000 : now, review ? now - 6 * 86_400_000 : null])
    }
  }
  const statements = [
    'BEGIN',
    ...['decks', 'deck_settings', 'cards', 'card_progress', 'pending_actions', 'revlog', 'cram_sessions'].map((t) => `DELETE FROM ${t}`),
    `INSERT INTO decks (server_id, title, parent_id, new_count) VALUES ${valuesList(decks)}`,
    'INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day) VALUES (1, 9999, 9999)',
    ...chunks(cards).map((c) => `INSERT INTO cards (server_id, deck_id, front_html, back_html, card_order) VALUES ${valuesList(c)}`),
    ...chunks(progress).map(
      (c) => `INSERT INTO card_progress (card_server_id, deck_server_id, state, stability, difficulty, due, last_reviewed) VALUES ${valuesList(c)}`,
    ),
    'COMMIT',
  ]
  await sql(statements.join(';\n'))
  return decks.filter((d) => d[2] === null).length
}

// In-page probes. The keydown time is the input event's own time stamp, on performance.now()'s clock.
function installProbes(): void {
  interface Probe {
    keyAt: number
    shownAt: number
    result: Promise<number> | null
    longTasks: number[]
  }
  const w = window as unknown as { __probe: Probe; __armGrade: () => void; __openLibrary: (rows: number) => Promise<number> }
  w.__probe = { keyAt: 0, shownAt: 0, result: null, longTasks: [] }
  // Main-thread tasks over 50 ms, which hold back whatever frame is next.
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) w.__probe.longTasks.push(entry.duration)
  }).observe({ type: 'longtask' })
  addEventListener('keydown', (e) => (w.__probe.keyAt = e.timeStamp), true)
  const afterPaint = (done: () => void) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel()
      channel.port1.onmessage = done
      channel.port2.postMessage(0)
    })
  w.__armGrade = () => {
    const shell = document.querySelector('.card-shell')
    w.__probe.result = new Promise<number>((resolve) => {
      const check = () => {
        const next = document.querySelector('.card-shell')
        if (!next || next === shell || !next.querySelector('.face.front .face-inner.revealed')) return
        observer.disconnect()
        w.__probe.shownAt = performance.now()
        afterPaint(() => resolve(performance.now() - w.__probe.keyAt))
      }
      const observer = new MutationObserver(check)
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] })
    })
  }
  w.__openLibrary = (rows: number) =>
    new Promise<number>((resolve) => {
      if (location.hash === '#/pulse') throw new Error('already on the deck library')
      const start = performance.now()
      const observer = new MutationObserver(() => {
        if (document.querySelectorAll('.deck-row').length < rows) return
        observer.disconnect()
        afterPaint(() => resolve(performance.now() - start))
      })
      observer.observe(document.body, { subtree: true, childList: true })
      location.hash = '#/pulse'
    })
}

let topLevelDecks = 0

test.beforeAll(async ({ browser }) => {
  test.setTimeout(10 * 60_000)
  // BENCH_WEB_ROOT: another page build to compare, e.g. one made from an older commit.
  services = await startServices({ label: 'bench-chromium', webRoot: process.env.BENCH_WEB_ROOT || undefined })
  const accounts = services.serviceDataDir ? join(services.serviceDataDir, 'demo-accounts.json') : ''
  if (!accounts || !existsSync(accounts)) throw new Error('needs the local study service (build/service/dozuzo-service) to sign in')
  const account = (JSON.parse(readFileSync(accounts, 'utf8')) as Array<{ username: string; password: string; is_superuser: boolean }>).find(
    (a) => !a.is_superuser,
  )!
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  await page.goto(`${services.bridgeUrl}/`)
  await page.getByLabel('Username or Email').fill(account.username)
  await page.getByLabel('Password', { exact: true }).fill(account.password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30_000 })
  // Let the first sync finish before its decks are replaced.
  await expect(page.locator('.sync-indicator')).toContainText('Synced with the Dori', { timeout: 180_000 })

  await ipc('plugin:sql|load', { db: DATABASE })
  topLevelDecks = await seedCollection()
  // Offline from here on: no sync replaces the collection, and grades stay queued locally.
  await page.addInitScript(() => Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false }))
  await page.addInitScript(installProbes)
  await page.reload()
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30_000 })
})

test.afterAll(async () => {
  await page?.close()
  await services?.stop()
})

test('grade to next card', async () => {
  await page.evaluate(() => (location.hash = '#/pulse/1'))
  await expect(page.locator('.card-shell .face.front .face-inner.revealed')).toBeVisible({ timeout: 60_000 })
  await page.evaluate(() => ((window as unknown as { __probe: { longTasks: number[] } }).__probe.longTasks = []))
  const times: number[] = []
  const inPage: number[] = []
  for (let i = 0; i < GRADES; i++) {
    await page.keyboard.press('Space')
    await expect(page.locator('.grade-btn')).toHaveCount(4)
    await page.waitForTimeout(THINK_MS)
    await page.evaluate(() => (window as unknown as { __armGrade: () => void }).__armGrade())
    await page.keyboard.press(String((i % 4) + 1))
    const [painted, shown] = await page.evaluate(async () => {
      const probe = (window as unknown as { __probe: { result: Promise<number>; keyAt: number; shownAt: number } }).__probe
      const ms = await probe.result
      return [ms, probe.shownAt - probe.keyAt]
    })
    times.push(painted)
    inPage.push(shown)
  }
  const pending = (await ipc('plugin:sql|select', {
    db: DATABASE,
    query: "SELECT COUNT(*) AS n FROM pending_actions WHERE action_type = 'pulse_grade'",
    values: [],
  })) as Array<{ n: number }>
  console.log(`[bench] Chromium grade-to-next-card (30,000 cards): ${figures(times)} grades; first ${times[0].toFixed(1)} ms`)
  console.log(`[bench]   of which until the next front is in the page, before painting: ${figures(inPage)}`)
  const longTasks = await page.evaluate(() => (window as unknown as { __probe: { longTasks: number[] } }).__probe.longTasks)
  console.log(`[bench]   main-thread tasks over 50 ms while grading: ${longTasks.length ? figures(longTasks) : 'none'}`)
  console.log(`[bench] grades queued locally right after the last one: ${pending[0].n} of ${GRADES}`)
  // Leaving waits for the grades still being written.
  const leaving = Date.now()
  await page.keyboard.press('Escape')
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 120_000 })
  console.log(`[bench] leaving after the last grade: ${Date.now() - leaving} ms`)
})

test('deck library first paint', async () => {
  const times: number[] = []
  for (let i = 0; i < LIBRARY_VISITS; i++) {
    await page.evaluate(() => (location.hash = '#/dashboard'))
    await expect(page).toHaveURL(/#\/dashboard$/)
    await expect(page.locator('.deck-row')).toHaveCount(0)
    await page.waitForTimeout(300)
    times.push(await page.evaluate((rows) => (window as unknown as { __openLibrary: (n: number) => Promise<number> }).__openLibrary(rows), topLevelDecks))
  }
  console.log(`[bench] Chromium deck library first paint (${DECKS} decks, ${topLevelDecks} top-level rows): ${figures(times)} visits; first ${times[0].toFixed(1)} ms`)
})
