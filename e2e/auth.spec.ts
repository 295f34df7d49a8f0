import { expect, test, type Page } from '@playwright/test'
import { url, demoAccount } from './sharedService.ts'

async function signIn(page: Page, username: string, password: string): Promise<void> {
  await page.getByLabel('Username or Email').fill(username)
  await page.getByLabel('Password', { exact: true }).fill(password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
}

test('a wrong password shows the service message and stays on the login page', async ({ page }) => {
  const account = demoAccount()
  test.skip(account === null, 'the local study service is not built')

  await page.goto(url)
  await signIn(page, account!.username, 'certainly-not-it')
  await expect(page.getByRole('alert')).toHaveText('Invalid username/email or password.')
  await expect(page).toHaveURL(/#\/login$/)
})

test('signing in reaches the dashboard and survives a reload', async ({ page }) => {
  const account = demoAccount()
  test.skip(account === null, 'the local study service is not built')

  await page.goto(url)
  await signIn(page, account!.username, account!.password)
  await expect(page).toHaveURL(/#\/dashboard$/)
  await expect(page.locator('aside.sidebar')).toBeVisible()

  // A restart restores the session from the encrypted store before the router runs.
  await page.reload()
  await expect(page).toHaveURL(/#\/dashboard$/)
  await expect(page.locator('aside.sidebar')).toBeVisible()
  await expect(page.getByRole('button', { name: 'Enter the Dori' })).toHaveCount(0)
})
