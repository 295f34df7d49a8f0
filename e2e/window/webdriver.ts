// A small W3C WebDriver client for WebKitWebDriver driving the real vespin-desktop window.
import { spawn, type ChildProcess } from 'node:child_process'
import { freePort } from '../../test/services.ts'

// The W3C element reference key; older drivers answer with a bare ELEMENT key.
function elementId(found: unknown): string {
  const ref = found as Record<string, string>
  const id = ref['element-6066-11e4-a52e-4f735466cecf'] ?? ref.ELEMENT
  if (!id) throw new WebDriverError(`no element reference in ${JSON.stringify(found)}`)
  return id
}

export const Keys = {
  space: ' ',
  escape: '\uE00C',
  control: '\uE009',
  enter: '\uE007',
} as const

interface WireAnswer {
  value: unknown
}

export class WebDriverError extends Error {}

export class Driver {
  /** The newest output of the driver and the window it started. */
  readonly output: string[] = []

  private constructor(
    private readonly process: ChildProcess,
    private readonly base: string,
    private sessionId = '',
  ) {}

  /** Starts WebKitWebDriver and opens a session on `binary` (started with --automation). */
  static async launch(binary: string, args: string[] = []): Promise<Driver> {
    const port = await freePort()
    // The window's console goes to the driver's output: kept, and shown when a test fails.
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] })
    const driver = new Driver(child, `http://127.0.0.1:${port}`)
    const keep = (chunk: Buffer) => {
      driver.output.push(chunk.toString())
      if (driver.output.length > 400) driver.output.shift()
    }
    child.stdout!.on('data', keep)
    child.stderr!.on('data', keep)
    const until = Date.now() + 15000
    for (;;) {
      try {
        await driver.wire('GET', '/status')
        break
      } catch (e) {
        if (Date.now() > until) throw e
        await new Promise((r) => setTimeout(r, 200))
      }
    }
    const answer = (await driver.wire('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    })) as { sessionId: string }
    driver.sessionId = answer.sessionId
    return driver
  }

  private async wire(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const answer = (await response.json()) as WireAnswer
    if (!response.ok) {
      const v = answer.value as { error?: string; message?: string }
      throw new WebDriverError(`${method} ${path}: ${v.error ?? response.status} ${v.message ?? ''}`.trim())
    }
    return answer.value
  }

  private session(method: string, path: string, body?: unknown): Promise<unknown> {
    return this.wire(method, `/session/${this.sessionId}${path}`, body)
  }

  async url(): Promise<string> {
    return (await this.session('GET', '/url')) as string
  }

  /** Runs `script` (a function body) in the page with `args`; returns its result. */
  async run<T>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.session('POST', '/execute/sync', { script, args })) as T
  }

  async find(css: string): Promise<string> {
    return elementId(await this.session('POST', '/element', { using: 'css selector', value: css }))
  }

  async findByText(tag: string, text: string): Promise<string> {
    const xpath = `//${tag}[normalize-space()=${JSON.stringify(text)}]`
    return elementId(await this.session('POST', '/element', { using: 'xpath', value: xpath }))
  }

  async click(element: string): Promise<void> {
    await this.session('POST', `/element/${element}/click`, {})
  }

  async type(element: string, text: string): Promise<void> {
    await this.session('POST', `/element/${element}/value`, { text })
  }

  /** Presses keys in order; keys held with `modifier` are pressed while it is down. */
  async press(key: string, modifier?: string): Promise<void> {
    const actions: { type: string; value: string }[] = []
    if (modifier) actions.push({ type: 'keyDown', value: modifier })
    actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key })
    if (modifier) actions.push({ type: 'keyUp', value: modifier })
    await this.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
    await this.session('DELETE', '/actions')
  }

  /** PNG of the window's page. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.session('GET', '/screenshot')) as string, 'base64')
  }

  async quit(): Promise<void> {
    try {
      if (this.sessionId) await this.session('DELETE', '')
    } catch {
      // the window may already be gone
    }
    this.process.kill()
  }
}

/** Polls `probe` until it returns a value that `ok` accepts; throws with the last value on timeout. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T>,
  ok: (value: T) => boolean = (v) => Boolean(v),
  timeoutMs = 30000,
): Promise<T> {
  const until = Date.now() + timeoutMs
  let last: T | undefined
  let error: unknown
  while (Date.now() < until) {
    try {
      last = await probe()
      if (ok(last)) return last
    } catch (e) {
      error = e
    }
    await new Promise((r) => setTimeout(r, 250))
  }
  throw new Error(`timed out waiting for ${what}; last value ${JSON.stringify(last)}${error ? `, last error ${String(error)}` : ''}`)
}
