// Two devices of one user, each its own host bridge and browser profile, against the study service.
// Device A studies while the service is away, catches up when it returns, then its bridge crashes
// in the middle of the sync that ends a session; device B must end up with exactly A's work.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { freePort } from '../test/services.ts'
import { startServiceRelay } from './serviceRelay.ts'
import { expect, test, type BrowserContext, type Locator, type Page } from '@playwright/test'

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const bridgeBinary = join(resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build'), 'host/dozuzo-bridge')
const serviceUrl = process.env.DOZUZO_E2E_SERVICE_URL ?? ''
const serviceData = process.env.DOZUZO_E2E_SERVICE_DATA ?? ''

interface Account {
  username: string
  password: string
  is_superuser: boolean
}

// The superuser account: the other end-to-end tests work on the student's data.
function account(): Account | null {
  const file = serviceData ? join(serviceData, 'demo-accounts.json') : ''
  if (!file || !existsSync(file)) return null
  return (JSON.parse(readFileSync(file, 'utf8')) as Account[]).find((a) => a.is_superuser) ?? null
}

function serviceReviewCount(username: string): number {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', join(serviceData, 'dozuzo-service.db'), `SELECT COUNT(*) FROM review_log WHERE user_id = (SELECT id FROM users WHERE username = '${username}')`],
    { encoding: 'utf8' },
  )
  return Number(out.trim())
}

/** A bridge on a fixed port, so a restarted one serves the same page origin (same browser storage). */
class Bridge {
  private child: ChildProcess | null = null
  readonly token = randomBytes(24).toString('hex')
  constructor(
    private readonly config: string,
    private readonly dataDir: string,
    readonly port: number,
  ) {}
  get url(): string {
    return `http://127.0.0.1:${this.port}/`
  }
  async start(): Promise<void> {
    const child = spawn(bridgeBinary, ['--config', this.config, '--port', String(this.port), '--data-dir', this.dataDir, '--web-root', join(repoRoot, 'dist'), '--token', this.token], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    this.child = child
    let seen = ''
    await new Promise<void>((done, fail) => {
      child.stdout!.on('data', (c: Buffer) => {
        seen += c.toString()
        if (seen.includes('listening on')) done()
      })
      child.once('exit', (code) => fail(new Error(`bridge exited (${code}): ${seen}`)))
    })
  }
  kill(): void {
    this.child?.kill('SIGKILL')
  }
  async stop(): Promise<void> {
    const child = this.child
    if (!child || child.exitCode !== null || child.signalCode !== null) return
    await new Promise<void>((done) => {
      child.once('exit', () => done())
      child.kill('SIGTERM')
    })
  }
}

async function signIn(page: Page, url: string, who: Account): Promise<void> {
  await page.goto(url)
  await expect(page).toHaveURL(/#\/login$/, { timeout: 30000 })
  await expect(async () => {
    await page.getByLabel('Username or Email').fill(who.username)
    await page.getByLabel('Password', { exact: true }).fill(who.password)
    await page.getByRole('button', { name: 'Enter the Dori' }).click({ timeout: 2000 })
    await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 20000 })
  }).toPass({ timeout: 60000 })
}

async function deckCounts(row: Locator): Promise<string[]> {
  return row.locator('.count').allInnerTexts()
}

async function openDeckList(page: Page): Promise<void> {
  await page.locator('aside.sidebar a[href="#/pulse"]').click()
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 20000 })
}

/** Grades `count` cards Good with the keyboard, then leaves the session. */
/** Opens the deck's session; the list may be redrawn by a sync under the click, so try again. */
async function startSession(page: Page, deckId: string): Promise<void> {
  await expect(async () => {
    await page.locator(`.deck-row[data-deck="${deckId}"] .study-btn`).click({ timeout: 5000 })
    await expect(page).toHaveURL(new RegExp(`#/pulse/${deckId}$`), { timeout: 3000 })
  }).toPass({ timeout: 30000 })
}

async function study(page: Page, deckId: string, count: number): Promise<void> {
  await startSession(page, deckId)
  for (let i = 0; i < count; i++) {
    await expect(page.locator('.card-shell')).toBeVisible()
    await page.keyboard.press('Space')
    await expect(page.locator('.grade-btn')).toHaveCount(4)
    await page.keyboard.press('3')
    await expect(page.locator('.grade-btn')).toHaveCount(0)
  }
  await page.keyboard.press('Escape')
  await expect(page).toHaveURL(/#\/pulse$/)
}

// The label hides when the sidebar is collapsed; the title always carries it.
const indicator = (page: Page) => page.locator('.sync-indicator')

// Network loss as the page sees it. The browser's own offline mode would also cut the page off
// from its host bridge (loopback HTTP here, in-process in the desktop window).
async function setPageOnline(page: Page, online: boolean): Promise<void> {
  await page.evaluate((value) => {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => value })
    window.dispatchEvent(new Event(value ? 'online' : 'offline'))
  }, online)
}

test('grades made offline reach the other device; a crash mid-sync loses nothing and sends nothing twice', async ({ browser }) => {
  const who = account()
  test.skip(!who || !serviceUrl || !existsSync(bridgeBinary), 'needs the local study service')
  test.setTimeout(240_000)

  const dir = mkdtempSync(join(tmpdir(), 'dozuzo-two-devices-'))
  const baseConfig = JSON.parse(readFileSync(process.env.DOZUZO_E2E_CONFIG!, 'utf8')) as Record<string, string>

  // Device A reaches the service through this stand-in, which can be "away" or crash A's bridge.
  let crashOnPush = false
  const proxy = await startServiceRelay(serviceUrl, {
    beforeReply(req) {
      if (crashOnPush && req.url === '/api/mobile/study/sync/') {
        crashOnPush = false
        bridgeA.kill()
      }
    },
  })

  const configA = join(dir, 'config-a.json')
  writeFileSync(configA, JSON.stringify({ ...baseConfig, service_base_url: proxy.url }), { mode: 0o600 })
  const bridgeA = new Bridge(configA, join(dir, 'a'), await freePort())
  const bridgeB = new Bridge(process.env.DOZUZO_E2E_CONFIG!, join(dir, 'b'), await freePort())
  await bridgeA.start()
  await bridgeB.start()
  const contexts: BrowserContext[] = []
  try {
    const [contextA, contextB] = [await browser.newContext(), await browser.newContext()]
    contexts.push(contextA, contextB)
    const [a, b] = [await contextA.newPage(), await contextB.newPage()]
    for (const page of [a, b]) await page.setViewportSize({ width: 1280, height: 800 })
    await signIn(a, bridgeA.url, who!)
    await signIn(b, bridgeB.url, who!)
    const before = serviceReviewCount(who!.username)

    // A: the service is away and the network reports offline; five grades stay queued.
    await openDeckList(a)
    const studyable = a.locator('.deck-row').filter({ has: a.locator('.study-btn:not([disabled])') }).first()
    await expect(studyable).toBeVisible({ timeout: 30000 })
    const deckId = (await studyable.getAttribute('data-deck'))!
    proxy.setAway(true)
    await setPageOnline(a, false)
    await study(a, deckId, 5)
    await expect(indicator(a)).toHaveAttribute('title', 'Sync Needed')
    expect(serviceReviewCount(who!.username)).toBe(before)

    // Back online: the reconnect push sends the queue.
    proxy.setAway(false)
    await setPageOnline(a, true)
    await expect(indicator(a)).toHaveAttribute('title', 'Synced with the Dori', { timeout: 30000 })
    expect(serviceReviewCount(who!.username)).toBe(before + 5)

    // B pulls and shows the same counts for the deck as A.
    await openDeckList(b)
    await indicator(b).click()
    await expect(indicator(b)).toHaveAttribute('title', 'Synced with the Dori', { timeout: 30000 })
    await b.reload()
    const countsA = await deckCounts(a.locator(`.deck-row[data-deck="${deckId}"]`))
    await expect.poll(() => deckCounts(b.locator(`.deck-row[data-deck="${deckId}"]`)), { timeout: 30000 }).toEqual(countsA)

    // A: two more grades; the bridge dies once the service has taken them, before A hears back.
    crashOnPush = true
    await study(a, deckId, 2)
    await expect.poll(() => serviceReviewCount(who!.username), { timeout: 30000 }).toBe(before + 7)
    await expect.poll(() => crashOnPush).toBe(false)

    // Restarted on the same port: the queue is still there, goes again, and the service keeps one copy.
    await bridgeA.start()
    await a.goto(bridgeA.url)
    await expect(a).toHaveURL(/#\/dashboard$/, { timeout: 30000 })
    await expect(indicator(a)).toHaveAttribute('title', 'Synced with the Dori', { timeout: 30000 })
    await indicator(a).click()
    await expect(indicator(a)).toHaveAttribute('title', 'Synced with the Dori', { timeout: 30000 })
    expect(serviceReviewCount(who!.username)).toBe(before + 7)

    await openDeckList(a)
    await indicator(b).click()
    await expect(indicator(b)).toHaveAttribute('title', 'Synced with the Dori', { timeout: 30000 })
    await b.reload()
    const finalA = await deckCounts(a.locator(`.deck-row[data-deck="${deckId}"]`))
    await expect.poll(() => deckCounts(b.locator(`.deck-row[data-deck="${deckId}"]`)), { timeout: 30000 }).toEqual(finalA)
  } finally {
    for (const context of contexts) await context.close()
    await bridgeA.stop()
    await bridgeB.stop()
    await proxy.close()
    rmSync(dir, { recursive: true, force: true })
  }
})
