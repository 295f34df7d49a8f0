// The single client for the study service: bearer token, request signature,
// entity tags, and one meaning for each error status.
import { getAppConfig } from '../app/host/appConfig'
import { now } from '../app/clock'
import { useAuthStore } from './authStore'
import { fetchWithFallback } from './hostFetch'
import { serviceUrl } from './serviceUrl'

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'

export interface RequestOptions {
  etag?: string
  formData?: boolean
  keepalive?: boolean
}

export interface UseApiOptions {
  baseUrl?: string
}

export class ApiError extends Error {
  readonly status: number
  traceback?: string
  timestamp?: string

  constructor(message: string, status: number) {
    super(message)
    this.name = 'ApiError'
    this.status = status
  }
}

type SessionExpiredHandler = () => void | Promise<void>

let sessionExpiredHandler: SessionExpiredHandler | null = null

// The page shell may register its router here; this keeps the client free of the
// router and its page imports. Without one, moving the hash reaches the hash router.
export function setSessionExpiredHandler(handler: SessionExpiredHandler | null): void {
  sessionExpiredHandler = handler
}

function goToLogin(): void | Promise<void> {
  if (sessionExpiredHandler) return sessionExpiredHandler()
  if (typeof window !== 'undefined') window.location.hash = '#/login'
}

export function signedPath(path: string): string {
  const cut = path.indexOf('?')
  return cut === -1 ? path : path.slice(0, cut)
}

function toHex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('')
}

// Empty when the signature cannot be made; the request then goes unsigned
// rather than not at all.
export async function computeSignature(method: string, path: string, timestamp: string, secret: string): Promise<string> {
  try {
    const subtle = globalThis.crypto?.subtle
    if (!subtle || !secret) return ''
    const encoder = new TextEncoder()
    const key = await subtle.importKey('raw', encoder.encode(secret), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign'])
    const mac = await subtle.sign('HMAC', key, encoder.encode(`${method}:${signedPath(path)}:${timestamp}`))
    return toHex(mac)
  } catch {
    return ''
  }
}

function signingSecret(): string {
  try {
    return getAppConfig().signing_secret
  } catch {
    return ''
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

async function failureFor(response: Response): Promise<ApiError> {
  const { status } = response
  if (status === 403) {
    let data: unknown = {}
    try {
      data = await response.json()
    } catch {
      data = {}
    }
    const message = isPlainObject(data) && typeof data.message === 'string' ? data.message : ''
    return new ApiError(message || 'Access Denied (403)', status)
  }
  if (status === 429) return new ApiError('Rate limited. Please wait.', status)

  let text = ''
  try {
    text = await response.text()
  } catch {
    text = ''
  }
  const data = parseJson(text)
  const message = isPlainObject(data) && typeof data.message === 'string' ? data.message : ''
  const error = new ApiError(message || `API Error ${status}: ${text}`, status)
  if (isPlainObject(data) && data.status === 'error' && typeof data.traceback === 'string' && data.traceback) {
    error.traceback = data.traceback
    if (data.timestamp !== undefined) error.timestamp = String(data.timestamp)
    console.error(`[Server Error Traceback]\n${data.traceback}`)
  }
  return error
}

export function useApi(options: UseApiOptions = {}) {
  async function request<T = unknown>(method: HttpMethod, path: string, body?: unknown, opts: RequestOptions = {}): Promise<T | null> {
    const auth = useAuthStore()
    const headers: Record<string, string> = {}
    const sentToken = auth.token
    if (sentToken) headers.Authorization = `Bearer ${sentToken}`

    const timestamp = String(Math.floor(now() / 1000))
    const signature = await computeSignature(method, path, timestamp, signingSecret())
    if (signature) {
      headers['X-Vespin-Timestamp'] = timestamp
      headers['X-Vespin-Signature'] = signature
    }
    if (!opts.formData) headers['Content-Type'] = 'application/json'
    if (opts.etag) headers['If-None-Match'] = opts.etag

    const init: RequestInit = { method, headers, keepalive: opts.keepalive === true }
    if (body !== undefined && body !== null) init.body = opts.formData ? (body as FormData) : JSON.stringify(body)

    const response = await fetchWithFallback(serviceUrl(path, options.baseUrl), init, '[useApi]')

    if (response.status === 304) return null
    if (response.status === 401) {
      // A refusal of an older session must not sign out one made while the request was out.
      if (auth.token !== sentToken) throw new ApiError('Session expired', 401)
      try {
        await auth.logout()
      } catch (error) {
        console.warn('[useApi] Logout after 401 failed:', error)
      }
      try {
        await goToLogin()
      } catch (error) {
        console.warn('[useApi] Navigation to /login failed:', error)
      }
      throw new ApiError('Session expired', 401)
    }
    if (response.status < 200 || response.status > 299) throw await failureFor(response)

    const text = await response.text()
    if (!text) return null
    const data: unknown = JSON.parse(text)
    const etag = response.headers.get('ETag') ?? response.headers.get('etag')
    if (etag && isPlainObject(data)) data._etag = etag
    return data as T
  }

  return {
    request,
    get: <T = unknown>(path: string, etag?: string) => request<T>('GET', path, undefined, { etag }),
    post: <T = unknown>(path: string, body?: unknown, etag?: string) => request<T>('POST', path, body, { etag }),
    patch: <T = unknown>(path: string, body?: unknown) => request<T>('PATCH', path, body),
    put: <T = unknown>(path: string, body?: unknown) => request<T>('PUT', path, body),
    delete: <T = unknown>(path: string) => request<T>('DELETE', path),
    del: <T = unknown>(path: string) => request<T>('DELETE', path),
    upload: <T = unknown>(path: string, formData: FormData) => request<T>('POST', path, formData, { formData: true }),
    syncPost: <T = unknown>(path: string, body?: unknown) => request<T>('POST', path, body, { keepalive: true }),
  }
}

export type ApiClient = ReturnType<typeof useApi>
