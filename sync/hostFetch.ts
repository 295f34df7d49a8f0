// Standard fetch over the native host's HTTP service, so requests to the study
// service are not bound by the web view's own origin rules.
import { hasHost, invoke } from '../app/host/invoke'

export const REQUEST_CANCELLED = 'Request cancelled'

export interface HostFetchInit extends RequestInit {
  maxRedirections?: number
  connectTimeout?: number
  proxy?: unknown
  danger?: unknown
}

interface FetchSendResult {
  status: number
  statusText: string
  url: string
  headers: Array<[string, string]>
  rid: number
}

type HostBytes = number[] | Uint8Array | ArrayBuffer

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304])

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED)
}

// The host rejects with plain strings; callers read `.message`.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason))
}

async function call<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(cmd, args)
  } catch (reason) {
    throw asError(reason)
  }
}

function headerPairs(headers: HeadersInit | undefined): Array<[string, string]> {
  if (!headers) return []
  if (headers instanceof Headers) return [...headers.entries()]
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)])
  return Object.entries(headers).map(([name, value]) => [name, String(value)])
}

function toBytes(chunk: HostBytes): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk)
  return Uint8Array.from(chunk)
}

// The host's headers and final URL must survive clone(), which the standard
// Response would reset.
function withHostMeta(response: Response, url: string, headers: Array<[string, string]>): Response {
  const clone = response.clone.bind(response)
  Object.defineProperty(response, 'url', { value: url })
  Object.defineProperty(response, 'headers', { value: new Headers(headers) })
  Object.defineProperty(response, 'clone', { value: () => withHostMeta(clone(), url, headers) })
  return response
}

export async function hostFetch(input: string | URL, init: HostFetchInit = {}): Promise<Response> {
  const signal = init.signal ?? null
  if (signal?.aborted) throw cancelled()

  const { maxRedirections, connectTimeout, proxy, danger, signal: _signal, keepalive: _keepalive, ...requestInit } = init
  const request = new Request(input, requestInit)

  // Keep the caller's headers as given and add what the standard request
  // derived itself, such as the multipart type with its boundary.
  const headers = headerPairs(init.headers)
  const present = new Set(headers.map(([name]) => name.toLowerCase()))
  for (const [name, value] of request.headers.entries()) {
    if (!present.has(name.toLowerCase())) headers.push([name, value])
  }
  const buffer = await request.arrayBuffer()
  const data = buffer.byteLength > 0 ? Array.from(new Uint8Array(buffer)) : null

  if (signal?.aborted) throw cancelled()
  const rid = await call<number>('plugin:http|fetch', {
    clientConfig: { method: request.method, url: request.url, headers, data, maxRedirections, connectTimeout, proxy, danger },
  })

  const cancelRequest = (): void => {
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined)
  }
  if (signal?.aborted) {
    cancelRequest()
    throw cancelled()
  }
  signal?.addEventListener('abort', cancelRequest, { once: true })

  let sent: FetchSendResult
  try {
    sent = await call<FetchSendResult>('plugin:http|fetch_send', { rid })
  } catch (error) {
    if (signal?.aborted) throw cancelled()
    throw error
  }
  if (signal?.aborted) throw cancelled()

  const bodyRid = sent.rid
  let finished = false
  const cancelBody = (): void => {
    if (finished) return
    finished = true
    void invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined)
  }

  let body: ReadableStream<Uint8Array> | null = null
  if (!NULL_BODY_STATUS.has(sent.status)) {
    body = new ReadableStream<Uint8Array>({
      start(controller) {
        signal?.addEventListener(
          'abort',
          () => {
            if (finished) return
            controller.error(cancelled())
            cancelBody()
          },
          { once: true },
        )
      },
      async pull(controller) {
        let bytes: Uint8Array
        try {
          bytes = toBytes(await call<HostBytes>('plugin:http|fetch_read_body', { rid: bodyRid }))
        } catch (error) {
          if (finished) return
          controller.error(error)
          cancelBody()
          return
        }
        if (finished) return
        // The last byte flags the end; an empty answer would otherwise loop forever.
        if (bytes.length === 0 || bytes[bytes.length - 1] === 1) {
          finished = true
          controller.close()
          return
        }
        controller.enqueue(bytes.slice(0, bytes.length - 1))
      },
      cancel() {
        cancelBody()
      },
    })
  }

  const response = new Response(body, { status: sent.status, statusText: sent.statusText })
  return withHostMeta(response, sent.url, sent.headers)
}

// One try through the host, then exactly one through the web view's own fetch.
// Without a host there is nothing to try first.
export async function fetchWithFallback(url: string, init: RequestInit, logPrefix: string): Promise<Response> {
  if (!hasHost()) return globalThis.fetch(url, init)
  try {
    return await hostFetch(url, init)
  } catch (error) {
    if (init.signal?.aborted) throw error
    console.warn(`${logPrefix} Host request failed, trying the web view's own fetch:`, error)
    return globalThis.fetch(url, init)
  }
}
