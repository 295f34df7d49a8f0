// The dashboard of the demo student against a study service of this file's own: the figures the
// service computes from the student's history, the cached figures with the local overlay while
// offline, and the update banner driven by the service's newest desktop release.
import { readFileSync } from 'node:fs'
import { expect, test, type Page } from '@playwright/test'
import { privateStackAvailable, signIn, startPrivateStack, syncIndicator, waitForFullSync, type PrivateStack } from './privateStack'

const appVersion = (JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')) as { version: string }).version

test.describe.configure({ mode: 'serial' })
// The service counts days in UTC; the page counts local days. One calendar for both.
test.use({ timezoneId: 'UTC', viewport: { width: 1280, height: 800 } })

const DAY = 86_400_000
let stack: PrivateStack | null = null

/**
 * History of the student, written into the service before the first sign-in: five reviews of
 * review cards (three today, one of them Again; two yesterday) and four answers today, one wrong.
 */
function seedHistory(s: PrivateStack): void {
  const now = Date.now()
  const uid = `(SELECT id FROM users WHERE username = '${s.student.username}')`
  const cards = s.serviceRows('SELECT id, deck_id FROM cards ORDER BY id DESC LIMIT 5').map((r) => r.split('|').map(Number))
  const reviews: Array<[grade: number, at: number]> = [
    [3, now - 1000],
    [3, now - 2000],
    [1, now - 3000],
    [4, now - DAY],
    [3, now - DAY - 60_000],
  ]
  const sql: string[] = [`UPDATE users SET streak_freezes = 2 WHERE id = ${uid};`]
  reviews.forEach(([grade, at], i) => {
    const [card, deck] = cards[i]
    sql.push(
      `INSERT INTO review_log (user_id, card_id, deck_id, grade, state_before, state_after, stability_before, stability_after,
         interval_before, interval_after, reps_before, reps_after, front_seconds, back_seconds, platform, reviewed_at)
       VALUES (${uid}, ${card}, ${deck}, ${grade}, 2, ${grade === 1 ? 3 : 2}, 30, 40, 30, 40, 3, 4, 200, 160, 'desktop', ${at});`,
      `INSERT INTO card_progress (user_id, card_id, deck_id, state, stability, difficulty, interval_days, reps, due,
         last_reviewed, first_studied_at, updated_at)
       VALUES (${uid}, ${card}, ${deck}, 2, 40, 5, 40, 4, ${now + 40 * DAY}, ${at}, ${now - 60 * DAY}, ${at});`,
    )
  })
  const questions = s.serviceRows('SELECT id FROM questions ORDER BY id LIMIT 4').map(Number)
  questions.forEach((q, i) => {
    const chosen = i === 2 ? `CASE WHEN correct_option = 'A' THEN 'B' ELSE 'A' END` : 'correct_option'
    sql.push(
      `INSERT INTO qbank_attempts (user_id, question_id, chapter_id, selected_option, is_correct, time_spent_seconds, session_mode, created_at)
       SELECT ${uid}, id, chapter_id, ${chosen}, ${i === 2 ? 0 : 1}, 30, 'grind', ${now - (i + 1) * 1000} FROM questions WHERE id = ${q};`,
    )
  })
  s.serviceExec(`BEGIN; ${sql.join('\n')} COMMIT;`)
}

test.beforeAll(async () => {
  if (!privateStackAvailable()) return
  stack = await startPrivateStack('e2e-dashboard')
  seedHistory(stack)
})

test.afterAll(async () => {
  await stack?.stop()
})

function pod(page: Page, label: string) {
  const tile = page.locator('.stat-pod').filter({ has: page.getByText(label, { exact: true }) })
  return { value: tile.locator('.pod-value'), subtitle: tile.locator('.pod-subtitle') }
}

function timeTile(page: Page, label: string) {
  return page.locator('.time-tile').filter({ has: page.getByText(label, { exact: true }) }).locator('.time-value')
}

function cachedPayload(s: PrivateStack, path: string): string | undefined {
  return s.localRows(`SELECT json_extract(data_json, '${path}') FROM dashboard_cache WHERE cache_key = 'main'`)[0]
}

function cachedDue(s: PrivateStack): number {
  return ['new_due', 'learn_due', 'review_due'].map((k) => Number(cachedPayload(s, `$.pulse.${k}`))).reduce((a, b) => a + b, 0)
}

const dayLabel = (ms: number) => new Date(ms).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' })

interface Payload {
  pulse: { new_due: number; learn_due: number; review_due: number; reviews_today: number; streak: number; retention_rate: number; streak_freezes: number }
  qbank: { answers_today: number; accuracy: number; graveyard_count: number }
}

test('online, the tiles, heatmap and time figures are what the service computes from the history', async ({ page }) => {
  test.skip(!stack, 'needs the study service and host bridge builds')
  const s = stack!
  test.setTimeout(180_000)

  // The service's own answer for the student, asked directly.
  const client = await s.client(s.student)
  const payload = await client.request<Payload>('GET', '/api/mobile/dashboard/')
  expect(payload.pulse).toMatchObject({ reviews_today: 3, streak: 2, retention_rate: 80, streak_freezes: 2 })
  expect(payload.qbank).toMatchObject({ answers_today: 4, accuracy: 75, graveyard_count: 1 })
  const due = payload.pulse.new_due + payload.pulse.learn_due + payload.pulse.review_due
  expect(due).toBeGreaterThan(0)

  const start = Date.now()
  await signIn(page, s.url, s.student)
  await expect(page.getByRole('heading', { name: 'Welcome back, Demo Student' })).toBeVisible()
  // The first sync downloads every deck; the local due counts are complete only after it.
  await waitForFullSync(page, start)
  await expect(pod(page, 'Current Streak').value).toHaveText('2 days')
  await expect(pod(page, 'Reviews Today').value).toHaveText('3')
  // The due counts come from the local decks; they must agree with the service's.
  await expect(pod(page, 'Reviews Today').subtitle).toHaveText(`Goal: ${due + 3}`, { timeout: 30_000 })
  await expect(pod(page, 'Rizad Retention').value).toHaveText('80%')
  await expect(pod(page, 'Streak Freezes').value).toHaveText('2')
  await expect(pod(page, 'Streak Freezes').subtitle).toHaveText('2 FREEZE')
  await expect(page.locator('.offline-badge')).toHaveCount(0)
  await expect(page.locator('.update-banner')).toHaveCount(0)

  const now = Date.now()
  const heatmap = page.locator('.heatmap-card')
  await expect(heatmap.locator(`[title="3 cards on ${dayLabel(now)}"]`)).toHaveCount(1)
  await expect(heatmap.locator(`[title="2 cards on ${dayLabel(now - DAY)}"]`)).toHaveCount(1)

  // Five reviews of 200 s front and 160 s back each.
  await expect(page.getByRole('heading', { name: '7-Day Forecast' })).toBeVisible({ timeout: 30_000 })
  await expect(timeTile(page, 'TOTAL')).toHaveText('0.5h')
  await expect(timeTile(page, 'Front Time')).toHaveText('200.0s')
  await expect(timeTile(page, 'Avg Speed')).toHaveText('360.0s/card')

  await page.getByRole('tab', { name: 'The Autopsy' }).click()
  await expect(pod(page, 'Answers Today').value).toHaveText('4')
  await expect(pod(page, 'Precision').value).toHaveText('75%')
  await expect(pod(page, 'Amber Count').value).toHaveText('1')
  await expect(pod(page, 'Grind Time').value).toHaveText('0h')
  await expect(pod(page, 'Answer Speed').value).toHaveText('30s')
})

test('offline, the cached figures show with the badge, and a grade made offline moves the due count and today\'s reviews', async ({ page, context }) => {
  test.skip(!stack, 'needs the study service and host bridge builds')
  const s = stack!
  test.setTimeout(240_000)
  const reviewsOnService = () => s.serviceRows(`SELECT COUNT(*) FROM review_log WHERE user_id = (SELECT id FROM users WHERE username = '${s.student.username}')`)[0]

  const start = Date.now()
  await signIn(page, s.url, s.student)
  await waitForFullSync(page, start)
  await expect(pod(page, 'Current Streak').value).toHaveText('2 days')
  expect(cachedPayload(s, '$.pulse.streak')).toBe('2')
  const before = reviewsOnService()

  try {
    // The network goes: the web view says so and the host can no longer reach the service.
    s.setServiceReachable(false)
    await context.addInitScript(() => {
      Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false })
    })
    await page.reload()
    await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30_000 })
    await expect(page.locator('.offline-badge')).toHaveText('Offline Mode')
    await expect(pod(page, 'Current Streak').value).toHaveText('2 days', { timeout: 30_000 })
    await expect(pod(page, 'Reviews Today').value).toHaveText('3')
    await expect(pod(page, 'Rizad Retention').value).toHaveText('80%')
    await expect(pod(page, 'Streak Freezes').value).toHaveText('2')
    await expect.poll(() => s.refusedPaths(), { timeout: 30_000 }).toContain('/api/mobile/analytics/pulse/')
    await expect(page.getByRole('heading', { name: '7-Day Forecast' })).toHaveCount(0)
    await page.getByRole('tab', { name: 'The Autopsy' }).click()
    await expect(pod(page, 'Precision').value).toHaveText('75%')
    await expect(pod(page, 'Answers Today').value).toHaveText('4')
    // Without the analytics answer the panel lives on the cached payload: the chapter of the
    // wrong answer and the week's pace.
    const [chapterId, chapter, subject] = s
      .serviceRows('SELECT c.id, c.name, b.name FROM questions q JOIN chapters c ON c.id = q.chapter_id JOIN subjects b ON b.id = c.subject_id ORDER BY q.id LIMIT 1 OFFSET 2')[0]
      .split('|')
    const weak = page.locator('.vulnerability')
    await expect(weak).toHaveCount(1)
    await expect(weak.locator('.subject')).toHaveText(subject)
    await expect(weak.locator('.chapter')).toHaveText(chapter)
    await expect(weak.locator('.stung')).toHaveText('1STUNG QS')
    await expect(weak.getByRole('link', { name: 'Recover' })).toHaveAttribute('href', `#/qbank/amber/${chapterId}`)
    await expect(page.locator('.pace-line')).toContainText('Pace: 4 Qs')
    await expect(page.locator(`.heatmap-card [title="4 questions on ${dayLabel(Date.now())}"]`)).toHaveCount(1)

    // One new card graded Easy offline: it leaves today's new cards, which only the local decks
    // know; the cached payload still holds the service's due count.
    await page.getByRole('tab', { name: 'Rizad Engine' }).click()
    const caption = page.locator('.ring-caption')
    await expect(caption).toHaveText(`${cachedDue(s)} due`)
    const dueBefore = cachedDue(s)
    await page.keyboard.press('Control+2')
    await expect(page).toHaveURL(/#\/pulse$/, { timeout: 30_000 })
    const studyable = page.locator('.deck-row').filter({ has: page.locator('.study-btn:not([disabled])') }).first()
    await expect(studyable).toBeVisible({ timeout: 60_000 })
    await studyable.locator('.study-btn').click()
    await expect(page.locator('.card-shell')).toBeVisible({ timeout: 30_000 })
    await page.keyboard.press('Space')
    await expect(page.locator('.grade-btn')).toHaveCount(4)
    await page.keyboard.press('4')
    await expect(page.locator('.grade-btn')).toHaveCount(0)
    await page.keyboard.press('Escape')
    await expect(page).toHaveURL(/#\/pulse$/, { timeout: 30_000 })

    await page.keyboard.press('Control+1')
    await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30_000 })
    await expect(page.locator('.offline-badge')).toHaveText('Offline Mode')
    await expect(caption).toHaveText(`${dueBefore - 1} due`, { timeout: 30_000 })
    // The grade's local review-log row counts at once: a fourth card reviewed today.
    await expect(pod(page, 'Reviews Today').value).toHaveText('4')
    await expect(pod(page, 'Reviews Today').subtitle).toHaveText(`Goal: ${dueBefore - 1 + 4}`)
    await expect(pod(page, 'Current Streak').value).toHaveText('2 days')
    expect(cachedDue(s)).toBe(dueBefore)
    expect(reviewsOnService()).toBe(before)
  } finally {
    s.setServiceReachable(true)
  }
})

test('the update banner shows only while the service announces a newer desktop release', async ({ page }) => {
  test.skip(!stack, 'needs the study service and host bridge builds')
  const s = stack!
  test.setTimeout(240_000)
  const setLatest = (version: string) => s.serviceExec(`UPDATE meta SET value = '${version}' WHERE key = 'latest_desktop_version'`)
  const banner = page.locator('.update-banner')

  try {
    setLatest('18.23.0')
    const start = Date.now()
    await signIn(page, s.url, s.student)
    await waitForFullSync(page, start)
    await expect(banner).toBeVisible()
    await expect(banner.locator('strong')).toHaveText('Update v18.23.0 Available')
    await expect(banner).toContainText(`You are currently on v${appVersion}. Download the latest installer for DozuzoDori to ensure full sync parity.`)
    await expect(banner.getByRole('button', { name: 'GET UPDATE' })).toBeVisible()

    // Each version reaches the page with a sync; the cached payload shows when it has.
    const cases: Array<[version: string, shown: boolean]> = [
      [appVersion, false], // the same release
      ['18.22.10', false], // older: 10 is below 242, though longer as text
      ['18.22.243', true],
    ]
    for (const [version, shown] of cases) {
      setLatest(version)
      await expect(async () => {
        await syncIndicator(page).click()
        await expect.poll(() => cachedPayload(s, '$.latest_desktop_version'), { timeout: 10_000 }).toBe(version)
      }).toPass({ timeout: 90_000 })
      if (shown) await expect(banner.locator('strong'), version).toHaveText(`Update v${version} Available`)
      else await expect(banner, version).toHaveCount(0)
    }
  } finally {
    setLatest(appVersion)
  }
})
