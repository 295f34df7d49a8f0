// The page's one door to the native host: `invoke(cmd, args)` sends a command and
// resolves with its JSON result or rejects with an error string.
//
// Transport, chosen on every call:
// - 'webview': the desktop window's IPC (window.webkit.messageHandlers.ipc, whose postMessage
//   returns a Promise), message {cmd, args};
// - 'bridge': dozuzo-bridge over loopback HTTP, when /bridge.js set window.__DOZUZO_BRIDGE__
//   (the browser fallback, end-to-end tests) or the test setup set it;
// - 'none': no host (a plain browser); invoke rejects and callers use their fallbacks.

export interface BridgeEndpoint {
  url: string
  token: string
}

interface IpcHandler {
  postMessage(message: unknown): Promise<unknown>
}

interface HostGlobals {
  webkit?: { messageHandlers?: { ipc?: IpcHandler } }
  __DOZUZO_BRIDGE__?: BridgeEndpoint
}

export type HostTransport = 'webview' | 'bridge' | 'none'

// The bridge is reached with the fetch present when this module loaded, so a test that stubs
// the global fetch (to fake the study service) still talks to the real host services.
const bridgeFetch: typeof fetch | undefined = typeof fetch === 'function' ? fetch.bind(globalThis) : undefined

function globals(): HostGlobals {
  return globalThis as unknown as HostGlobals
}

function webviewIpc(): IpcHandler | null {
  const ipc = globals().webkit?.messageHandlers?.ipc
  return ipc && typeof ipc.postMessage === 'function' ? ipc : null
}

function bridgeEndpoint(): BridgeEndpoint | null {
  const bridge = globals().__DOZUZO_BRIDGE__
  return bridge && typeof bridge.url === 'string' && typeof bridge.token === 'string' ? bridge : null
}

export function hostTransport(): HostTransport {
  if (webviewIpc()) return 'webview'
  if (bridgeEndpoint()) return 'bridge'
  return 'none'
}

export function hasHost(): boolean {
  return hostTransport() !== 'none'
}

function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message)
  return String(e)
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = webviewIpc()
  if (ipc) {
    try {
      return (await ipc.postMessage({ cmd, args })) as T
    } catch (e) {
      throw errorText(e)
    }
  }
  const bridge = bridgeEndpoint()
  if (bridge) {
    let response: Response
    try {
      if (!bridgeFetch) throw new Error('fetch is not available')
      response = await bridgeFetch(`${bridge.url.replace(/\/+$/, '')}/__ipc`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': bridge.token },
        body: JSON.stringify({ cmd, args }),
      })
    } catch (e) {
      throw `bridge unreachable: ${errorText(e)}`
    }
    if (response.status === 403) throw 'bridge refused the call (403)'
    let answer: { ok?: boolean; result?: unknown; error?: unknown }
    try {
      answer = (await response.json()) as typeof answer
    } catch {
      throw `bridge answered ${response.status} without JSON`
    }
    if (answer.ok === true) return answer.result as T
    throw typeof answer.error === 'string' ? answer.error : `bridge call ${cmd} failed`
  }
  throw `no native host available for ${cmd}`
}
