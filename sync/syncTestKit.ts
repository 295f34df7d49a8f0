// Test helpers for the sync engine (used by *.test.ts only): a private instance of the real
// study service and, for crash tests, a private host bridge, each with its own data folder so
// a test file's pushes never meet another file's; plus sign-in and queue fixtures.
import { spawn, type ChildProcess } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { freePort } from '../test/services.ts'
import { getAppConfig, setAppConfigForTest } from '../app/host/appConfig'
import { run } from '../store/database'
import type { PulseGradePayload } from '../store/qbankTypes'
import { useAuthStore } from './authStore'

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const buildDir = resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build')
export const serviceBinary = join(buildDir, 'service/dozuzo-service')
export const bridgeBinary = join(buildDir, 'host/dozuzo-bridge')

export function ownServiceAvailable(): boolean {
  return existsSync(serviceBinary) && existsSync(bridgeBinary)
}

interface Proc {
  child: ChildProcess
  output: string[]
}

function launch(file: string, args: string[]): Proc {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  const output: string[] = []
  child.stdout!.on('data', (c: Buffer) => output.push(c.toString()))
  child.stderr!.on('data', (c: Buffer) => output.push(c.toString()))
  process.once('exit', () => child.kill('SIGKILL'))
  return { child, output }
}

async function waitFor(proc: Proc, ready: () => Promise<boolean>, what: string): Promise<void> {
  const deadline = Date.now() + 60_000
  for (;;) {
    if (proc.child.exitCode !== null) throw new Error(`${what} exited early:\n${proc.output.join('')}`)
    if (await ready()) return
    if (Date.now() > deadline) throw new Error(`${what} did not start:\n${proc.output.join('')}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

function stopProc(proc: Proc, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
  if (proc.child.exitCode !== null || proc.child.signalCode !== null) return Promise.resolve()
  return new Promise((done) => {
    proc.child.once('exit', () => done())
    proc.child.kill(signal)
  })
}

export interface Account {
  username: string
  password: string
  is_superuser: boolean
}

export interface OwnService {
  url: string
  student: Account
  stop(): Promise<void>
}

let tempRoot: string | null = null
function tempDir(label: string): string {
  tempRoot ??= mkdtempSync(join(tmpdir(), 'dozuzo-sync-test-'))
  return mkdtempSync(join(tempRoot, `${label}-`))
}

function configFile(dir: string, serviceUrl: string): string {
  const path = join(dir, 'config.json')
  writeFileSync(path, JSON.stringify({ ...getAppConfig(), service_base_url: serviceUrl }), { mode: 0o600 })
  return path
}

/** A fresh service with the run's secrets; the page's configuration points at it until stop(). */
export async function startOwnService(): Promise<OwnService> {
  const dir = tempDir('service')
  const port = await freePort()
  const url = `http://127.0.0.1:${port}`
  const proc = launch(serviceBinary, ['--config', configFile(dir, url), '--data-dir', join(dir, 'data'), '--port', String(port)])
  await waitFor(
    proc,
    () => fetch(`${url}/`, { signal: AbortSignal.timeout(1000) }).then(() => true, () => false),
    'dozuzo-service',
  )
  const accounts = JSON.parse(readFileSync(join(dir, 'data', 'demo-accounts.json'), 'utf8')) as Account[]
  const saved = getAppConfig()
  setAppConfigForTest({ ...saved, service_base_url: url })
  return {
    url,
    student: accounts.find((a) => !a.is_superuser)!,
    async stop() {
      setAppConfigForTest(saved)
      await stopProc(proc)
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

export interface OwnBridge {
  endpoint: { url: string; token: string }
  /** Ends the process at once, as a crash would. */
  kill(): Promise<void>
  /** Starts it again on the same data folder (new address). */
  restart(): Promise<void>
  stop(): Promise<void>
}

/** A host bridge of its own (its own database folder), for tests that crash it. */
export async function startOwnBridge(): Promise<OwnBridge> {
  const dir = tempDir('bridge')
  const config = configFile(dir, getAppConfig().service_base_url)
  const token = randomBytes(24).toString('hex')
  const endpoint = { url: '', token }
  let proc: Proc
  const start = async () => {
    proc = launch(bridgeBinary, ['--config', config, '--port', '0', '--data-dir', join(dir, 'data'), '--web-root', join(dir, 'web'), '--token', token])
    await waitFor(proc, async () => /listening on (http:\/\/127\.0\.0\.1:\d+)/.test(proc.output.join('')), 'dozuzo-bridge')
    endpoint.url = proc.output.join('').match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)![1]
  }
  await start()
  return {
    endpoint,
    kill: () => stopProc(proc, 'SIGKILL'),
    restart: start,
    async stop() {
      await stopProc(proc)
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

export async function signIn(account: Account): Promise<void> {
  const ok = await useAuthStore().login(account.username, account.password)
  if (!ok) throw new Error(`sign-in failed: ${useAuthStore().error}`)
}

/** A grade payload as the study session writes it. */
export function gradePayload(cardId: number, deckId: number, at: number, fields: Partial<PulseGradePayload> = {}): PulseGradePayload {
  return {
    card_id: cardId,
    deck_id: deckId,
    original_state: 0,
    rating: 3,
    state: 1,
    difficulty: 5.1,
    stability: 2.3,
    due: new Date(at + 600_000).toISOString(),
    elapsed_days: 0,
    step: 1,
    front_time: 4,
    total_time: 9,
    reps_before: 0,
    lapses_before: 0,
    reps_after: 1,
    lapses_after: 0,
    client_interval: '10m',
    app_version: '18.22.242',
    platform: 'desktop',
    is_offline: false,
    ...fields,
  }
}

/** What the web view reports about the network from now on. */
export function setOnline(online: boolean): void {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online })
}

/** Queues actions straight into the table, one statement, in the given order. */
export async function queueActions(actions: Array<[kind: string, payload: unknown]>, at = Date.now()): Promise<void> {
  for (let i = 0; i < actions.length; i += 500) {
    const part = actions.slice(i, i + 500)
    await run(
      `INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES ${part.map(() => '(?, ?, 0, ?)').join(', ')}`,
      part.flatMap(([kind, payload], j) => [kind, typeof payload === 'string' ? payload : JSON.stringify(payload), at + i + j]),
    )
  }
}
