// A study service, host bridge and page of one test file's own, so the file may change service
// data (cards, release version, history) or cut the service off without touching the shared one.
// The bridge reaches the service through a loopback relay that can be switched "away", which is
// how a lost network looks to the host: connections fail.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { createHmac, randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { freePort } from '../test/services.ts'
import { startServiceRelay, type ServiceRelay } from './serviceRelay.ts'
import { expect, type Page } from '@playwright/test'

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const buildDir = resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build')
const serviceBinary = join(buildDir, 'service/dozuzo-service')
const bridgeBinary = join(buildDir, 'host/dozuzo-bridge')

export interface Account {
  username: string
  password: string
  is_superuser: boolean
}

export function privateStackAvailable(): boolean {
  return existsSync(serviceBinary) && existsSync(bridgeBinary)
}

interface Proc {
  name: string
  child: ChildProcess
  output: string[]
}

function launch(name: string, file: string, args: string[]): Proc {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  const output: string[] = []
  const keep = (c: Buffer) => {
    output.push(c.toString())
    if (output.length > 300) output.shift()
  }
  child.stdout!.on('data', keep)
  child.stderr!.on('data', keep)
  process.once('exit', () => child.kill('SIGKILL'))
  return { name, child, output }
}

async function waitFor(proc: Proc, ready: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 60_000
  for (;;) {
    if (proc.child.exitCode !== null) throw new Error(`${proc.name} exited early:\n${proc.output.join('')}`)
    if (await ready()) return
    if (Date.now() > deadline) throw new Error(`${proc.name} did not start:\n${proc.output.join('')}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

function stopProc(proc: Proc): Promise<void> {
  if (proc.child.exitCode !== null || proc.child.signalCode !== null) return Promise.resolve()
  return new Promise((done) => {
    const timer = setTimeout(() => proc.child.kill('SIGKILL'), 5000)
    proc.child.once('exit', () => {
      clearTimeout(timer)
      done()
    })
    proc.child.kill('SIGTERM')
  })
}

/** A signed client of the service, as the page's own client signs its requests. */
export interface ServiceClient {
  request<T = unknown>(method: string, path: string, body?: unknown): Promise<T>
}

export interface PrivateStack {
  /** The page's address (bridge root, ends with "/"). */
  url: string
  student: Account
  admin: Account
  /** Whether the host can reach the service. */
  setServiceReachable(reachable: boolean): void
  /** Paths of the requests refused while the service was unreachable. */
  refusedPaths(): string[]
  /** Rows of the service's database, read-only, one line per row with "|" between columns. */
  serviceRows(sql: string): string[]
  /** Changes the service's database while it runs. */
  serviceExec(sql: string): void
  /** Rows of the page's local database (the host's file), read-only. */
  localRows(sql: string): string[]
  /** Signs in to the service from the test itself. */
  client(account: Account): Promise<ServiceClient>
  stop(): Promise<void>
}

export async function startPrivateStack(label: string): Promise<PrivateStack> {
  const dir = mkdtempSync(join(tmpdir(), `dozuzo-${label}-`))
  const procs: Proc[] = []
  let relay: ServiceRelay | null = null
  const stop = async () => {
    await Promise.all(procs.map(stopProc))
    if (relay) await relay.close()
    rmSync(dir, { recursive: true, force: true })
  }
  try {
    const servicePort = await freePort()
    const serviceUrl = `http://127.0.0.1:${servicePort}`
    const serviceConfig = join(dir, 'service-config.json')
    execFileSync(join(repoRoot, 'scripts/make-config.sh'), [serviceConfig, String(servicePort)])
    const config = JSON.parse(readFileSync(serviceConfig, 'utf8')) as Record<string, string>
    const serviceData = join(dir, 'service-data')
    const service = launch('dozuzo-service', serviceBinary, ['--config', serviceConfig, '--data-dir', serviceData, '--port', String(servicePort)])
    procs.push(service)
    await waitFor(service, () => fetch(`${serviceUrl}/`, { signal: AbortSignal.timeout(1000) }).then(() => true, () => false))

    relay = await startServiceRelay(serviceUrl)

    const bridgeConfig = join(dir, 'bridge-config.json')
    writeFileSync(bridgeConfig, JSON.stringify({ ...config, service_base_url: relay.url }), { mode: 0o600 })
    const bridgeData = join(dir, 'host-data')
    const bridge = launch('dozuzo-bridge', bridgeBinary, [
      '--config', bridgeConfig,
      '--port', '0',
      '--data-dir', bridgeData,
      '--web-root', join(repoRoot, 'dist'),
      '--token', randomBytes(24).toString('hex'),
    ])
    procs.push(bridge)
    const listening = /listening on (http:\/\/127\.0\.0\.1:\d+)/
    await waitFor(bridge, async () => listening.test(bridge.output.join('')))
    const bridgeUrl = bridge.output.join('').match(listening)![1]

    const accounts = JSON.parse(readFileSync(join(serviceData, 'demo-accounts.json'), 'utf8')) as Account[]
    const serviceDb = join(serviceData, 'dozuzo-service.db')
    const sqlite = (file: string, sql: string, readonly: boolean) =>
      execFileSync('sqlite3', [...(readonly ? ['-readonly'] : []), '-cmd', '.timeout 10000', file, sql], { encoding: 'utf8' })
        .split('\n')
        .filter((line) => line.length > 0)

    return {
      url: `${bridgeUrl}/`,
      student: accounts.find((a) => !a.is_superuser)!,
      admin: accounts.find((a) => a.is_superuser)!,
      setServiceReachable: (value) => relay!.setAway(!value),
      refusedPaths: () => relay!.refusedPaths(),
      serviceRows: (sql) => sqlite(serviceDb, sql, true),
      serviceExec: (sql) => void sqlite(serviceDb, sql, false),
      localRows(sql) {
        const file = readdirSync(bridgeData, { recursive: true, encoding: 'utf8' }).find((f) => f.endsWith('dozuzodori_v1.db'))
        if (!file) return []
        return sqlite(join(bridgeData, file), sql, true)
      },
      async client(account) {
        const login = await fetch(`${serviceUrl}/api/mobile/login/`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ username: account.username, password: account.password }),
        })
        if (!login.ok) throw new Error(`sign-in of ${account.username} failed: ${login.status} ${await login.text()}`)
        const { token } = (await login.json()) as { token: string }
        return {
          async request<T>(method: string, path: string, body?: unknown): Promise<T> {
            const timestamp = String(Math.floor(Date.now() / 1000))
            const signed = path.split('?')[0]
            const signature = createHmac('sha256', config.signing_secret).update(`${method}:${signed}:${timestamp}`).digest('hex')
            const answer = await fetch(`${serviceUrl}${path}`, {
              method,
              headers: {
                Authorization: `Bearer ${token}`,
                'Content-Type': 'application/json',
                'X-Vespin-Timestamp': timestamp,
                'X-Vespin-Signature': signature,
              },
              body: body === undefined ? undefined : JSON.stringify(body),
            })
            const text = await answer.text()
            if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`)
            return JSON.parse(text) as T
          },
        }
      },
      stop,
    }
  } catch (e) {
    await stop()
    throw e
  }
}

/** Signs in through the login form and waits for the dashboard. */
export async function signIn(page: Page, url: string, who: Account): Promise<void> {
  await page.goto(url)
  await expect(page).toHaveURL(/#\/login$/, { timeout: 30000 })
  await page.getByLabel('Username or Email').fill(who.username)
  await page.getByLabel('Password', { exact: true }).fill(who.password)
  await page.getByRole('button', { name: 'Enter the Dori' }).click()
  // Sign-in hashes the password on purpose slowly; a busy machine needs the room.
  await expect(page).toHaveURL(/#\/dashboard$/, { timeout: 30000 })
}

/** The sidebar's sync indicator; its title carries the state. */
export const syncIndicator = (page: Page) => page.locator('.sync-indicator')

/** Waits until a full sync has finished after `since` (ms); the sidebar says "Synced" before the first one. */
export async function waitForFullSync(page: Page, since: number, timeout = 120_000): Promise<void> {
  await expect
    .poll(() => page.evaluate(() => Number(localStorage.getItem('last_full_sync_at') ?? 0)), { timeout })
    .toBeGreaterThan(since)
}
