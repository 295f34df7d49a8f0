// A demo student studies a deck with the keyboard only; the grades reach the study service.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { expect, test, type Locator, type Page } from '@playwright/test'
import { url, demoAccount, serviceData } from './sharedService.ts'

/** Rows of the service's own database, read-only. */
function serviceRows(sql: string): string[] {
  const out = execFileSync('sqlite3', ['-readonly', join(serviceData, 'dozuzo-service.db'), sql], { encoding: 'utf8' })
  return out.split('\n').filter((line) => line.length > 0)
}

async function rowTotal(row: Locator): Promise<number> {
  const counts = await row.locator('.count').allInnerTexts()
  return counts.map((t) => Number(t.replace(/\D+/g, '')) || 0).reduce((a, b) => a + b, 0)
}

async function headerTotal(page: Page): Promise<number> {
  const counts = await page.locator('.study-header .counter').allInnerTexts()
  return counts.map(Number).reduce((a, b) => a + b, 0)
}

async function reveal(page: Page): Promise<void> {
  await page.keyboard.press('Space')
  await expect(page.locator('.grade-btn')).toHaveCount(4)
}

test('a demo student studies a deck with the keyboard only and the grades reach the service', async ({ page }) => {
  const account = demoAccount()
  test.skip(!account, 'needs the local study service')
  // The first full sync downloads every demo deck; a busy machine needs a while for it.
  test.setTimeout(240000)
  const lines: string[] = []
  page.on('console', (m) => lines.push(m.text()))

  await page.goto(url)
  await page.getByLabel('Username or Email').fill(account!.username)
  await page.getByLabel('Password', { exact: true }).fill(account!.password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 20000 })

  await page.keyboard.press('Control+2')
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 20000 })
  await expect(page.getByRole('heading', { name: 'Rizad Engine' })).toBeVisible()
  const studyable = page.locator('.deck-row').filter({ has: page.locator('.study-btn:not([disabled])') }).first()
  await expect(studyable).toBeVisible({ timeout: 120000 })
  const deckId = await studyable.getAttribute('data-deck')
  const before = await rowTotal(studyable)
  expect(before).toBeGreaterThan(1)

  await studyable.locator('.study-btn').click()
  await expect(page).toHaveURL(new RegExp(`#/pulse/${deckId}$`))
  await expect(page.locator('.card-shell')).toBeVisible()
  const startTotal = await headerTotal(page)

  // Again on the first card: it comes back later in the session.
  await page.keyboard.press('3')
  await expect(page.locator('.grade-btn')).toHaveCount(0)
  await reveal(page)
  await page.keyboard.press('1')
  await expect(page.locator('.grade-btn')).toHaveCount(0)
  expect(await headerTotal(page)).toBe(startTotal)

  // Good by Space on the second, then undone.
  await reveal(page)
  await page.keyboard.press('Space')
  await expect(page.locator('.grade-btn')).toHaveCount(0)
  const star = page.locator('[title="Mark Card"] i')
  const wasMarked = ((await star.getAttribute('class')) ?? '').includes('bi-star-fill')
  await page.keyboard.press('f')
  await expect(star).toHaveClass(wasMarked ? /bi-star(?!-fill)/ : /bi-star-fill/)
  expect(lines).toContain(wasMarked ? '[Toast] Card unmarked' : '[Toast] Card marked ⭐')
  await page.keyboard.press('Control+z')
  await expect(page.locator('.grade-btn')).toHaveCount(0)

  // The copy the undone grade appended stays at the end of the queue.
  await expect.poll(() => headerTotal(page)).toBe(startTotal + 1)

  // Easy graduates the card out of today's session: the counts fall.
  await reveal(page)
  await page.keyboard.press('4')
  await expect.poll(() => headerTotal(page)).toBe(startTotal)

  await page.keyboard.press('Escape')
  await expect(page).toHaveURL(/#\/pulse$/)
  const row = page.locator(`.deck-row[data-deck="${deckId}"]`)
  await expect.poll(() => rowTotal(row), { timeout: 30000 }).toBeLessThan(before)

  // The service holds exactly the two remaining grades with the scheduler's states.
  await expect
    .poll(
      () =>
        serviceRows(
          `SELECT grade || ':' || state_after || ':' || platform FROM review_log
            WHERE user_id = (SELECT id FROM users WHERE username = '${account!.username}') ORDER BY id`,
        ),
      { timeout: 30000 },
    )
    .toEqual(['1:1:desktop', '4:2:desktop'])
  expect(lines.some((l) => l.startsWith('Error in gradeCard'))).toBe(false)
})
