import { expect, test, type Page } from '@playwright/test'
import { url, demoAccount, type DemoAccount } from './sharedService.ts'

async function signIn(page: Page, account: DemoAccount): Promise<void> {
  await page.getByLabel('Username or Email').fill(account.username)
  await page.getByLabel('Password', { exact: true }).fill(account.password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
  // Sign-in hashes the password on purpose slowly; a busy machine needs the room.
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30000 })
}

async function openSettings(page: Page): Promise<void> {
  await page.locator('aside.sidebar').getByRole('link', { name: 'Settings' }).click()
  await expect(page.getByRole('heading', { name: 'Settings & Profile' })).toBeVisible()
}

async function saveProfile(page: Page, account: DemoAccount, nickname: string, retention: string): Promise<void> {
  await page.locator('input.nickname-input').fill(nickname)
  await page.locator('input.retention-slider').fill(retention)
  await page.getByRole('button', { name: 'Save Profile Changes' }).click()
  // The sidebar shows the new name only once the service accepted it.
  await expect(page.locator('aside.sidebar .user-name')).toHaveText(nickname || account.username)
}

test('profile, theme and session on the settings page survive a restart', async ({ page }) => {
  const account = demoAccount()
  test.skip(account === null, 'the local study service is not built')

  await page.goto(url)
  await signIn(page, account!)
  await openSettings(page)
  const originalNickname = await page.locator('input.nickname-input').inputValue()
  const originalRetention = await page.locator('input.retention-slider').inputValue()

  try {
    await saveProfile(page, account!, 'E2E Night Owl', '0.85')
    await expect(page.locator('.retention-value')).toHaveText('85%')

    // Theme: midnight by default; one click on the switch gives standard dark.
    const shell = page.locator('#hive-terminal')
    await expect(shell).toHaveClass(/midnight-hive/)
    await page.locator('.theme-switch').click()
    await expect(shell).toHaveClass(/standard-dark/)
    await expect(page.locator('.theme-name')).toHaveText('Standard Dark')

    await page.reload()
    await expect(page.getByRole('heading', { name: 'Settings & Profile' })).toBeVisible()
    await expect(page.locator('input.nickname-input')).toHaveValue('E2E Night Owl')
    await expect(page.locator('.retention-value')).toHaveText('85%')
    await expect(page.locator('#hive-terminal')).toHaveClass(/standard-dark/)

    // Log out and back in: the service kept the profile.
    await page.getByRole('button', { name: 'Log Out' }).click()
    await expect(page).toHaveURL(/#\/login$/)
    await signIn(page, account!)
    await openSettings(page)
    await expect(page.locator('input.nickname-input')).toHaveValue('E2E Night Owl')
    await expect(page.locator('.retention-value')).toHaveText('85%')
  } finally {
    // Other tests use the same account and theme.
    await saveProfile(page, account!, originalNickname, originalRetention)
    if ((await page.locator('.theme-name').textContent()) !== 'Midnight Dori') await page.locator('.theme-switch').click()
  }
})

test('the Honey Pot widget runs, shrinks to a pill and keeps running across a reload', async ({ page }) => {
  const account = demoAccount()
  test.skip(account === null, 'the local study service is not built')

  await page.goto(url)
  await signIn(page, account!)
  await page.locator('aside.sidebar').getByRole('button', { name: 'Honey Pot' }).click()
  const widget = page.locator('.pomodoro-widget')
  await expect(widget).toContainText('Focus Time')
  await expect(widget).toContainText('25:00')
  await expect(widget).toContainText('Cycle #1')
  await widget.getByRole('button', { name: 'Start' }).click()
  await expect(widget.locator('.pomo-time')).not.toHaveText('25:00')

  await widget.getByRole('button', { name: 'Close' }).click()
  await expect(page.locator('.pomodoro-pill')).toBeVisible()

  await page.reload()
  await expect(page.locator('.pomodoro-pill')).toBeVisible()
  await page.locator('.pomodoro-pill').click()
  await widget.getByRole('button', { name: 'Reset Timer' }).click()
  await expect(widget.locator('.pomo-time')).toHaveText('25:00')
  await expect(page.locator('.pomodoro-pill')).toHaveCount(0)
})
