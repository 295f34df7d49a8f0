// A fresh study account and a host bridge of its own for one test: the bridge's local database
// is per installation, not per user, so a shared bridge would carry other tests' decks,
// progress and pending grades into this one.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { createHmac, randomBytes } from 'node:crypto'
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect as baseExpect, type Locator, type Page } from '@playwright/test'

// Every step waits longer than the default: the machine running these is small and busy.
export const expect = baseExpect.configure({ timeout: 15000 })

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const bridgeBinary = join(resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build'), 'host/dozuzo-bridge')
export const serviceUrl = process.env.DOZUZO_E2E_SERVICE_URL ?? ''
const serviceData = process.env.DOZUZO_E2E_SERVICE_DATA ?? ''
const configPath = process.env.DOZUZO_E2E_CONFIG ?? ''

/** Why the test cannot run here, or null. */
export function missingParts(): string | null {
  if (!serviceUrl || !serviceData) return 'needs the local study service'
  if (!existsSync(bridgeBinary)) return 'needs the host bridge build'
  return null
}

export interface Account {
  username: string
  password: string
}

/** A new account through the service's own sign-up form (double-submit CSRF token). */
export async function createAccount(prefix: string): Promise<Account> {
  const username = `${prefix}-${randomBytes(4).toString('hex')}`
  const password = randomBytes(12).toString('hex')
  const form = await fetch(`${serviceUrl}/signup/`)
  const cookie = (form.headers.get('set-cookie') ?? '').match(/dz_csrf=([0-9a-f]{64})/)?.[1]
  const field = (await form.text()).match(/name="csrf_token" value="([0-9a-f]{64})"/)?.[1]
  if (!cookie || cookie !== field) throw new Error('sign-up form without a matching CSRF token')
  const answer = await fetch(`${serviceUrl}/signup/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: `dz_csrf=${cookie}` },
    body: new URLSearchParams({ csrf_token: cookie, username, email: `${username}@e2e.example`, password, password2: password }),
  })
  const page = await answer.text()
  if (!answer.ok || !page.includes('Account created')) throw new Error(`sign-up failed (${answer.status}): ${page}`)
  return { username, password }
}

function signingSecret(): string {
  return (JSON.parse(readFileSync(configPath, 'utf8')) as { signing_secret: string }).signing_secret
}

/** A signed service request as the app makes it; answers the parsed JSON. */
export async function serviceCall<T>(token: string | null, method: 'GET' | 'POST', path: string, body?: unknown): Promise<T> {
  const timestamp = String(Math.floor(Date.now() / 1000))
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    'X-Vespin-Timestamp': timestamp,
    'X-Vespin-Signature': createHmac('sha256', signingSecret()).update(`${method}:${path.split('?')[0]}:${timestamp}`).digest('hex'),
  }
  if (token) headers.Authorization = `Bearer ${token}`
  const answer = await fetch(`${serviceUrl}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) })
  const text = await answer.text()
  if (!answer.ok) throw new Error(`${method} ${path} answered ${answer.status}: ${text}`)
  return JSON.parse(text) as T
}

export async function serviceToken(who: Account): Promise<string> {
  const answer = await serviceCall<{ token: string }>(null, 'POST', '/api/mobile/login/', { username: who.username, password: who.password })
  return answer.token
}

/** Rows of the service's own database, read-only; columns joined by "|". */
export function serviceRows(sql: string): string[] {
  const out = execFileSync('sqlite3', ['-readonly', '-cmd', '.timeout 20000', join(serviceData, 'dozuzo-service.db'), sql], { encoding: 'utf8' })
  return out.split('\n').filter((line) => line.length > 0)
}

/** SQL for the account's user id (usernames here are made of [a-z0-9-]). */
export const userIdOf = (who: Account): string => `(SELECT id FROM users WHERE username = '${who.username}')`

export interface OwnBridge {
  url: string
  /** Rows of this bridge's local database (the page's), read-only; columns joined by "|". */
  localRows(sql: string): string[]
  stop(): Promise<void>
}

/** dozuzo-bridge on its own data folder and port (so also its own page origin and browser storage). */
export async function startBridge(): Promise<OwnBridge> {
  const dir = mkdtempSync(join(tmpdir(), 'dozuzo-own-device-'))
  // A copy of the page build: a rebuild during the test must not pull the page's lazily loaded
  // parts away from under it.
  const webRoot = join(dir, 'web')
  cpSync(join(repoRoot, 'dist'), webRoot, { recursive: true })
  const child: ChildProcess = spawn(
    bridgeBinary,
    ['--config', configPath, '--port', '0', '--data-dir', join(dir, 'host-data'), '--web-root', webRoot, '--token', randomBytes(24).toString('hex')],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  )
  let seen = ''
  const url = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`bridge did not start: ${seen}`)), 30000)
    child.stdout!.on('data', (c: Buffer) => {
      seen += c.toString()
      const m = seen.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)
      if (m) {
        clearTimeout(timer)
        done(`${m[1]}/`)
      }
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      fail(new Error(`bridge exited (${code}): ${seen}`))
    })
  })
  // Keep draining its output so a chatty bridge never blocks on a full pipe.
  child.stderr!.resume()
  const dataDir = join(dir, 'host-data')
  return {
    url,
    localRows(sql: string): string[] {
      const out = execFileSync('sqlite3', ['-readonly', '-cmd', '.timeout 20000', join(dataDir, 'dozuzodori_v1.db'), sql], { encoding: 'utf8' })
      return out.split('\n').filter((line) => line.length > 0)
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        await new Promise<void>((done) => {
          const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
          child.once('exit', () => {
            clearTimeout(timer)
            done()
          })
          child.kill('SIGTERM')
        })
      }
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

/**
 * Signs in, waits until the first full sync has stored every card locally, then opens the deck
 * library. (A library opened while that sync runs would not wait for it and would take its
 * first-visit expansion from a half-filled database.)
 */
export async function signInToDecks(page: Page, bridge: OwnBridge, who: Account): Promise<void> {
  await page.setViewportSize({ width: 1280, height: 800 })
  await page.goto(bridge.url)
  await expect(page).toHaveURL(/#\/login$/, { timeout: 30000 })
  await page.getByLabel('Username or Email').fill(who.username)
  await page.getByLabel('Password', { exact: true }).fill(who.password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
  // The password hash is slow on purpose; the first sync downloads every deck.
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 60000 })
  const [cards] = serviceRows('SELECT COUNT(*) FROM cards')
  await expect.poll(() => bridge.localRows('SELECT COUNT(*) FROM card_progress')[0], { timeout: 180000 }).toBe(cards)
  await expect(page.locator('.sync-indicator')).toHaveAttribute('title', 'Synced with the Dori', { timeout: 60000 })
  await page.locator('aside.sidebar a[href="#/pulse"]').click()
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 20000 })
  await expect(page.locator('.deck-row').first()).toBeVisible({ timeout: 60000 })
}

/** Shows the deck's row, expanding its parents where they are collapsed. */
export async function revealDeck(page: Page, deckId: number): Promise<Locator> {
  const chain: number[] = []
  for (let id: number | null = deckId; id !== null; ) {
    chain.unshift(id)
    const [parent] = serviceRows(`SELECT COALESCE(parent_id, '') FROM decks WHERE id = ${id}`)
    id = parent ? Number(parent) : null
  }
  for (let i = 0; i + 1 < chain.length; i++) {
    const row = deckRow(page, chain[i])
    // The list may still be loading and redrawing under the click; try again until the child shows.
    await expect(async () => {
      const expand = row.getByTitle('Expand', { exact: true })
      if (await expand.count()) await expand.click({ timeout: 2000 })
      await expect(deckRow(page, chain[i + 1])).toBeVisible({ timeout: 3000 })
    }).toPass({ timeout: 60000 })
  }
  const row = deckRow(page, deckId)
  await expect(row).toBeVisible({ timeout: 60000 })
  return row
}

/** The row's New, Learn and Due numbers. */
export async function rowCounts(row: Locator): Promise<number[]> {
  const texts = await row.locator('.count').allInnerTexts()
  return texts.map((t) => Number(t.replace(/\D+/g, '')))
}

export function deckRow(page: Page, deckId: number | string): Locator {
  return page.locator(`.deck-row[data-deck="${deckId}"]`)
}
