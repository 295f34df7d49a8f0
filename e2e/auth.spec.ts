import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { expect, test, type Page } from '@playwright/test'

const url = process.env.DOZUZO_E2E_URL!
const serviceData = process.env.DOZUZO_E2E_SERVICE_DATA ?? ''

interface DemoAccount {
  username: string
  password: string
  is_superuser: boolean
}

function demoAccount(): DemoAccount | null {
  const file = serviceData ? join(serviceData, 'demo-accounts.json') : ''
  if (!file || !existsSync(file)) return null
  const accounts = JSON.parse(readFileSync(file, 'utf8')) as DemoAccount[]
  return accounts.find((a) => !a.is_superuser) ?? null
}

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
