import { expect, test } from '@playwright/test'

const url = process.env.DOZUZO_E2E_URL!

test('the bridge serves the page with its policy, configuration and transport', async ({ page }) => {
  const response = await page.goto(url)
  expect(response?.status()).toBe(200)
  expect(response?.headers()['content-security-policy']).toContain("script-src 'self';")
  await expect(page).toHaveTitle('DozuzoDori')
  await expect(page.locator('#app')).toBeAttached()

  const result = await page.evaluate(async () => {
    const bridge = (window as unknown as { __DOZUZO_BRIDGE__: { url: string; token: string } }).__DOZUZO_BRIDGE__
    const call = async (cmd: string, args: unknown) => {
      const r = await fetch(`${bridge.url}/__ipc`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': bridge.token },
        body: JSON.stringify({ cmd, args }),
      })
      return r.json()
    }
    const db = `sqlite:e2e-host-${Date.now()}.db`
    await call('plugin:sql|load', { db })
    const rows = await call('plugin:sql|select', { db, query: 'SELECT ? AS v', values: ['ok'] })
    const config = await (await fetch('./app-config.json')).json()
    const forbidden = await fetch(`${bridge.url}/__ipc`, { method: 'POST', body: '{}' })
    return { rows, configKeys: Object.keys(config).sort(), forbidden: forbidden.status }
  })
  expect(result.rows).toEqual({ ok: true, result: [{ v: 'ok' }] })
  expect(result.configKeys).toContain('signing_secret')
  expect(result.forbidden).toBe(403)
})
