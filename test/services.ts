// Starts the real local services for page tests: dozuzo-bridge (the host's SQL, HTTP and opener
// services over loopback HTTP) and, when it has been built, the local study service. Used by
// Vitest's global setup and Playwright's global setup.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')
// C++ build folder holding host/dozuzo-bridge and service/dozuzo-service (DOZUZO_BUILD_DIR
// lets a developer point the tests at another build).
const buildDir = resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build')

export interface StartedServices {
  bridgeUrl: string
  bridgeToken: string
  bridgeDataDir: string
  configPath: string
  config: Record<string, string>
  serviceBaseUrl: string | null
  serviceDataDir: string | null
  stop(): Promise<void>
}

export interface StartOptions {
  label: string
  webRoot?: string // default: the page build (dist); may be missing
}

/** A loopback port nobody listens on at the moment. */
export function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      const port = typeof address === 'object' && address ? address.port : 0
      server.close(() => resolvePort(port))
    })
  })
}

interface Child {
  name: string
  process: ChildProcess
  output: string[]
}

const running = new Set<Child>()
let exitHookInstalled = false

function launch(name: string, file: string, args: string[]): Child {
  const child: Child = { name, process: spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] }), output: [] }
  const keep = (chunk: Buffer) => {
    child.output.push(chunk.toString())
    if (child.output.length > 200) child.output.shift()
  }
  child.process.stdout!.on('data', keep)
  child.process.stderr!.on('data', keep)
  running.add(child)
  child.process.once('exit', () => running.delete(child))
  if (!exitHookInstalled) {
    exitHookInstalled = true
    // Never leave a service behind, even when the runner dies.
    process.once('exit', () => {
      for (const c of running) c.process.kill('SIGKILL')
    })
  }
  return child
}

function failure(child: Child, why: string): Error {
  return new Error(`${child.name} ${why}\n--- ${child.name} output ---\n${child.output.join('')}`)
}

function waitForLine(child: Child, pattern: RegExp, timeoutMs: number): Promise<RegExpMatchArray> {
  return new Promise((resolveLine, reject) => {
    let seen = ''
    const timer = setTimeout(() => done(failure(child, `did not start within ${timeoutMs} ms`)), timeoutMs)
    const onData = (chunk: Buffer) => {
      seen += chunk.toString()
      const m = seen.match(pattern)
      if (m) done(null, m)
    }
    const onExit = (code: number | null) => done(failure(child, `exited early (code ${code})`))
    function done(err: Error | null, m?: RegExpMatchArray) {
      clearTimeout(timer)
      child.process.stdout!.off('data', onData)
      child.process.off('exit', onExit)
      if (err) reject(err)
      else resolveLine(m!)
    }
    child.process.stdout!.on('data', onData)
    child.process.once('exit', onExit)
  })
}

async function waitForHttp(child: Child, url: string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    if (child.process.exitCode !== null) throw failure(child, `exited early (code ${child.process.exitCode})`)
    try {
      await fetch(url, { signal: AbortSignal.timeout(1000) })
      return // any answer means it is up
    } catch {
      if (Date.now() > deadline) throw failure(child, `did not answer at ${url} within ${timeoutMs} ms`)
      await new Promise((r) => setTimeout(r, 100))
    }
  }
}

async function stopChild(child: Child): Promise<void> {
  if (child.process.exitCode !== null || child.process.signalCode !== null) return
  await new Promise<void>((resolveStop) => {
    const timer = setTimeout(() => child.process.kill('SIGKILL'), 5000)
    child.process.once('exit', () => {
      clearTimeout(timer)
      resolveStop()
    })
    child.process.kill('SIGTERM')
  })
}

export async function startServices(options: StartOptions): Promise<StartedServices> {
  const bridgeBin = join(buildDir, 'host/dozuzo-bridge')
  if (!existsSync(bridgeBin)) {
    throw new Error(`${bridgeBin} is missing: build first (scripts/build.sh, or cmake --build build)`)
  }
  const tmp = mkdtempSync(join(tmpdir(), `dozuzo-${options.label}-`))
  const servicePort = await freePort()
  const configPath = join(tmp, 'test-config.json')
  execFileSync(join(repoRoot, 'scripts/make-config.sh'), [configPath, String(servicePort)])
  const config = JSON.parse(readFileSync(configPath, 'utf8')) as Record<string, string>

  const children: Child[] = []
  const stop = async () => {
    await Promise.all(children.map(stopChild))
    rmSync(tmp, { recursive: true, force: true })
  }
  try {
    const bridgeToken = randomBytes(24).toString('hex')
    const bridgeDataDir = join(tmp, 'host-data')
    const bridge = launch('dozuzo-bridge', bridgeBin, [
      '--config', configPath,
      '--port', '0',
      '--data-dir', bridgeDataDir,
      '--web-root', resolve(repoRoot, options.webRoot ?? 'dist'),
      '--token', bridgeToken,
    ])
    children.push(bridge)
    const [, bridgeUrl] = await waitForLine(bridge, /listening on (http:\/\/127\.0\.0\.1:\d+)/, 15000)

    let serviceBaseUrl: string | null = null
    let serviceDataDir: string | null = null
    const serviceBin = join(buildDir, 'service/dozuzo-service')
    if (existsSync(serviceBin)) {
      serviceDataDir = join(tmp, 'service-data')
      const service = launch('dozuzo-service', serviceBin, [
        '--config', configPath,
        '--data-dir', serviceDataDir,
        '--port', String(servicePort),
      ])
      children.push(service)
      serviceBaseUrl = config.service_base_url
      await waitForHttp(service, `${serviceBaseUrl}/`, 30000)
    }
    return { bridgeUrl, bridgeToken, bridgeDataDir, configPath, config, serviceBaseUrl, serviceDataDir, stop }
  } catch (e) {
    await stop()
    throw e
  }
}

/** The local study service alone, on the port and with the secrets of an existing configuration
 *  (the real window embeds its configuration at build time, so its service must match it). */
export async function startStudyService(
  configPath: string,
  dataDir: string,
): Promise<{ baseUrl: string; stop: () => Promise<void> }> {
  const serviceBin = join(buildDir, 'service/dozuzo-service')
  if (!existsSync(serviceBin)) throw new Error(`${serviceBin} is missing: build first (scripts/build.sh)`)
  const config = JSON.parse(readFileSync(configPath, 'utf8')) as Record<string, string>
  const baseUrl = config.service_base_url
  const service = launch('dozuzo-service', serviceBin, ['--config', configPath, '--data-dir', dataDir])
  try {
    await waitForHttp(service, `${baseUrl}/`, 30000)
  } catch (e) {
    await stopChild(service)
    throw e
  }
  return { baseUrl, stop: () => stopChild(service) }
}
