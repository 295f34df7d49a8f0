import { expect, test, type Page } from '@playwright/test'
import { url, demoAccount } from './sharedService.ts'

function collectConsole(page: Page): string[] {
  const lines: string[] = []
  page.on('console', (message) => lines.push(message.text()))
  return lines
}

test('a cold start boots the database and shows the login page', async ({ page }) => {
  const lines = collectConsole(page)
  await page.goto(url)

  await expect(page).toHaveURL(/#\/login$/)
  await expect(page.getByRole('heading', { name: 'DozuzoDori' })).toBeVisible()
  await expect(page.getByAltText('DozuzoDori Logo')).toBeVisible()
  await expect(page.getByLabel('Username or Email')).toHaveAttribute('placeholder', 'Enter your username or email')
  await expect(page.getByRole('button', { name: 'Enter the Dori' })).toBeDisabled()
  await expect(page.locator('aside.sidebar')).toHaveCount(0)

  const order = [
    '[DB] Database initialized: sqlite:dozuzodori_v1.db',
    '[DB] SQLite bridge verified. Decks in local DB:',
    '[Boot] SQLite Fortress online.',
  ]
  await expect.poll(() => lines.filter((l) => order.some((o) => l.startsWith(o))).length).toBe(order.length)
  const positions = order.map((o) => lines.findIndex((l) => l.startsWith(o)))
  expect(positions).toEqual([...positions].sort((a, b) => a - b))
  expect(lines.some((l) => l.startsWith('[Boot] SQLite init fallback mode:'))).toBe(false)
  expect(lines.some((l) => l.startsWith('[DB] initDatabase failed'))).toBe(false)
})

// Signs in through the real form when the study service runs; otherwise sets a session on the
// mounted app's auth store (sign-in itself is covered by the service's own tests).
async function signIn(page: Page): Promise<void> {
  const account = demoAccount()
  if (account) {
    await page.getByLabel('Username or Email').fill(account.username)
    await page.getByLabel('Password', { exact: true }).fill(account.password)
    await page.getByRole('button', { name: 'Enter the Dori' }).click()
    return
  }
  await page.evaluate(() => {
    type Mounted = { __vue_app__?: { config: { globalProperties: Record<string, unknown> } } }
    const app = (document.querySelector('#app') as unknown as Mounted).__vue_app__!
    const pinia = app.config.globalProperties.$pinia as { state: { value: Record<string, Record<string, unknown>> } }
    pinia.state.value.auth.token = 'e2e-session'
    pinia.state.value.auth.user = { id: 1, username: 'e2e-student' }
    location.hash = '#/dashboard'
  })
}

test('signed in, Control+1/2/3/comma move between the main pages', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.goto(url)
  await expect(page).toHaveURL(/#\/login$/)
  await signIn(page)

  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 20000 })
  await expect(page.locator('aside.sidebar')).toBeVisible()
  await expect(page.locator('aside.sidebar')).toContainText('Synced with the Dori')

  for (const [key, path] of [
    ['Control+2', '/pulse'],
    ['Control+3', '/qbank'],
    ['Control+Comma', '/settings'],
    ['Control+1', '/dashboard'],
  ] as const) {
    await page.keyboard.press(key)
    // Each page's module is fetched on first use, which can take a while on a busy machine.
    await expect(page).toHaveURL(new RegExp(`#${path}$`), { timeout: 20000 })
  }

  // Signed in, the login page is out of reach.
  await page.evaluate(() => {
    location.hash = '#/login'
  })
  await expect(page).toHaveURL(/#\/dashboard$/)
})
