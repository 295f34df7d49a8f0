import { createHmac } from 'node:crypto'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { getAppConfig } from '../app/host/appConfig'
import { hasHost } from '../app/host/invoke'
import { secureStorage } from '../store/secureStorage'
import { keyValueStore } from '../store/keyValueStore'
import { useAuthStore } from './authStore'
import { ApiError, computeSignature, setSessionExpiredHandler, useApi } from './useApi'
import { startTestPeer, type PeerAnswer, type TestPeer } from './testPeer'
import { demoAccount, serviceAvailable } from './testService'

const hmacHex = (secret: string, message: string) => createHmac('sha256', secret).update(message).digest('hex')

const NOW_MS = 1_734_000_000_750
const NOW_S = '1734000000'

beforeEach(() => {
  setActivePinia(createPinia())
  setClock(() => NOW_MS)
})
afterEach(() => {
  setClock(null)
  setSessionExpiredHandler(null)
  vi.restoreAllMocks()
})

describe('request signature', () => {
  const secret = 'k'.repeat(45)
  test.each([
    ['GET', '/api/mobile/qbank/?_t=1734000000750', 'GET:/api/mobile/qbank/:1734000000'],
    ['POST', '/api/mobile/sync/delta/', 'POST:/api/mobile/sync/delta/:1734000000'],
    ['DELETE', '/api/mobile/cram-session/?deck_id=3&filter=a?b', 'DELETE:/api/mobile/cram-session/:1734000000'],
  ])('%s %s is signed over %s', async (method, path, input) => {
    const signature = await computeSignature(method, path, NOW_S, secret)
    expect(signature).toMatch(/^[0-9a-f]{64}$/)
    expect(signature).toBe(hmacHex(secret, input))
  })

  test('no secret gives no signature rather than a failure', async () => {
    expect(await computeSignature('GET', '/api/mobile/decks/', NOW_S, '')).toBe('')
  })
})

describe('requests as the peer sees them', () => {
  let peer: TestPeer
  beforeAll(async () => {
    peer = await startTestPeer(() => ({ status: 200, headers: { 'Content-Type': 'application/json' }, body: '{"ok":true}' }))
  })
  afterAll(() => peer.close())
  beforeEach(() => {
    peer.seen.length = 0
  })

  test('without a token: signed over the path without query, no Authorization, JSON type, no body', async () => {
    const api = useApi({ baseUrl: peer.url })
    await api.get('/api/mobile/qbank/?_t=1734000000750')
    const [seen] = peer.seen
    expect(seen.method).toBe('GET')
    expect(seen.url).toBe('/api/mobile/qbank/?_t=1734000000750')
    expect(seen.headers.authorization).toBeUndefined()
    expect(seen.headers['x-vespin-timestamp']).toBe(NOW_S)
    expect(seen.headers['x-vespin-signature']).toBe(hmacHex(getAppConfig().signing_secret, `GET:/api/mobile/qbank/:${NOW_S}`))
    expect(seen.headers['content-type']).toBe('application/json')
    expect(seen.headers['if-none-match']).toBeUndefined()
    expect(seen.body.length).toBe(0)
  })

  test('the token is read at each call, entity tag and empty body are sent', async () => {
    const api = useApi({ baseUrl: peer.url })
    const auth = useAuthStore()
    auth.token = 'first-token'
    await api.post('/api/mobile/sync/delta/', {}, '"delta-7"')
    auth.token = 'second-token'
    await api.patch('/api/mobile/wrapped/seen/2/', { seen: true })
    await api.del('/api/mobile/admin/card/9/')

    const [delta, seen, removed] = peer.seen
    expect(delta.headers.authorization).toBe('Bearer first-token')
    expect(delta.headers['if-none-match']).toBe('"delta-7"')
    expect(delta.body.toString()).toBe('{}')
    expect(seen.method).toBe('PATCH')
    expect(seen.headers.authorization).toBe('Bearer second-token')
    expect(JSON.parse(seen.body.toString())).toEqual({ seen: true })
    expect(removed.method).toBe('DELETE')
    expect(removed.headers['x-vespin-signature']).toBe(
      hmacHex(getAppConfig().signing_secret, `DELETE:/api/mobile/admin/card/9/:${NOW_S}`),
    )
  })

  test('an upload goes as multipart with its boundary and without the JSON type', async () => {
    const form = new FormData()
    // A text part: under jsdom a Blob part is lost between jsdom's FormData and Node's Request.
    form.append('file', 'PNGDATA')
    await useApi({ baseUrl: peer.url }).upload('/api/mobile/admin/media/upload/', form)

    const [seen] = peer.seen
    const type = String(seen.headers['content-type'])
    expect(type).toMatch(/^multipart\/form-data; boundary=/)
    const boundary = type.split('boundary=')[1]
    const body = seen.body.toString()
    expect(body).toContain(boundary)
    expect(body).toContain('name="file"')
    expect(body).toContain('PNGDATA')
    expect(seen.headers['x-vespin-signature']).toMatch(/^[0-9a-f]{64}$/)
  })
})

describe('answers', () => {
  const answers: Record<string, PeerAnswer> = {
    '/api/not-modified/': { status: 304, headers: { ETag: '"same"' } },
    '/api/empty/': { status: 200 },
    '/api/list/': { status: 200, headers: { ETag: '"list-1"' }, body: '[1,2,3]' },
    '/api/object/': { status: 200, headers: { ETag: '"obj-1"' }, body: '{"decks":[]}' },
    '/api/plain-object/': { status: 200, body: '{"a":1}' },
    '/api/forbidden-json/': { status: 403, body: '{"message":"Superusers only"}' },
    '/api/forbidden-html/': { status: 403, body: '<h1>Forbidden</h1>' },
    '/api/forbidden-empty-message/': { status: 403, body: '{"message":""}' },
    '/api/busy/': { status: 429, body: '{"message":"Slow down"}' },
    '/api/bad/': { status: 400, body: '{"message":"Deck not found"}' },
    '/api/crash-text/': { status: 500, body: 'Internal Server Error' },
    '/api/crash-json/': { status: 502, body: '{"detail":"upstream"}' },
    '/api/not-json/': { status: 200, body: '<html>' },
  }
  let peer: TestPeer
  beforeAll(async () => {
    peer = await startTestPeer((request) => answers[request.url] ?? { status: 404, body: 'no route' })
  })
  afterAll(() => peer.close())

  test.each([
    ['/api/not-modified/', null],
    ['/api/empty/', null],
    ['/api/list/', [1, 2, 3]],
    ['/api/object/', { decks: [], _etag: '"obj-1"' }],
    ['/api/plain-object/', { a: 1 }],
  ])('%s resolves with %j', async (path, expected) => {
    expect(await useApi({ baseUrl: peer.url }).get(path, '"old"')).toEqual(expected)
  })

  test.each([
    ['/api/forbidden-json/', 403, 'Superusers only'],
    ['/api/forbidden-html/', 403, 'Access Denied (403)'],
    ['/api/forbidden-empty-message/', 403, 'Access Denied (403)'],
    ['/api/busy/', 429, 'Rate limited. Please wait.'],
    ['/api/bad/', 400, 'Deck not found'],
    ['/api/crash-text/', 500, 'API Error 500: Internal Server Error'],
    ['/api/crash-json/', 502, 'API Error 502: {"detail":"upstream"}'],
  ])('%s fails with %i "%s"', async (path, status, message) => {
    const failure = await useApi({ baseUrl: peer.url }).get(path).catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(ApiError)
    expect((failure as ApiError).message).toBe(message)
    expect((failure as ApiError).status).toBe(status)
    expect((failure as ApiError).traceback).toBeUndefined()
  })

  test('a success body that is not JSON fails the call', async () => {
    await expect(useApi({ baseUrl: peer.url }).get('/api/not-json/')).rejects.toThrow(SyntaxError)
  })
})

describe('server fault with traceback', () => {
  let peer: TestPeer
  beforeAll(async () => {
    peer = await startTestPeer(() => ({
      status: 500,
      body: JSON.stringify({ status: 'error', message: 'Delta merge failed', traceback: 'E-91 at step merge_cards', timestamp: '2026-12-15T06:00:00Z' }),
    }))
  })
  afterAll(() => peer.close())

  test('carries traceback and timestamp and logs the traceback', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const failure = (await useApi({ baseUrl: peer.url })
      .syncPost('/api/mobile/study/sync/', { reviews: [] })
      .catch((error: unknown) => error)) as ApiError
    expect(failure.message).toBe('Delta merge failed')
    expect(failure.traceback).toBe('E-91 at step merge_cards')
    expect(failure.timestamp).toBe('2026-12-15T06:00:00Z')
    expect(logged).toHaveBeenCalledWith('[Server Error Traceback]\nE-91 at step merge_cards')
  })
})

describe.runIf(hasHost())('fall-back to the web view fetch', () => {
  test('a URL the host refuses is sent once through the web view fetch', async () => {
    // Loopback but not on the host's allow-list.
    const peer = await startTestPeer(() => ({ status: 200, body: '{"via":"web"}' }), '127.0.0.2')
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    try {
      expect(await useApi({ baseUrl: peer.url }).post('/api/mobile/bug-report/', { text: 'x' })).toEqual({ via: 'web' })
      expect(peer.seen).toHaveLength(1)
      expect(peer.seen[0].headers['x-vespin-signature']).toMatch(/^[0-9a-f]{64}$/)
      expect(warned.mock.calls[0][0]).toMatch(/^\[useApi\]/)
    } finally {
      await peer.close()
    }
  })

  test('when both ways fail the transport error reaches the caller', async () => {
    const peer = await startTestPeer(() => ({ status: 200 }))
    await peer.close()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await expect(useApi({ baseUrl: peer.url }).get('/api/mobile/decks/')).rejects.toThrow()
  })
})

describe.runIf(serviceAvailable())('against the local study service', () => {
  // The service only accepts signatures made close to its own clock.
  beforeEach(() => setClock(null))

  test('a signed request with a fresh session is accepted; one from a wrong clock is refused with the service message', async () => {
    const account = demoAccount(false)
    const auth = useAuthStore()
    expect(await auth.login(account.username, account.password)).toBe(true)
    const decks = await useApi().get('/api/mobile/decks/')
    expect(decks).not.toBeNull()

    setClock(() => NOW_MS)
    const refused = (await useApi().get('/api/mobile/decks/').catch((error: unknown) => error)) as ApiError
    expect(refused.status).toBe(403)
    expect(refused.message).toMatch(/signature/i)
    expect(auth.isAuthenticated).toBe(true)
  })

  test('a revoked token ends the session at the next request, clears its keys and goes to the login page', async () => {
    const account = demoAccount(false)
    const auth = useAuthStore()
    expect(await auth.login(account.username, account.password)).toBe(true)
    await secureStorage.setItem('dashboard_cache', { streak: 3 })
    await keyValueStore.setItem('sync_metadata', { last_success: 1, version: '18.22.242' })
    const navigations: string[] = []
    setSessionExpiredHandler(() => {
      navigations.push('/login')
    })

    // The service's own sign-out revokes the token on its side only.
    await useApi().post('/api/mobile/logout/')
    expect(auth.isAuthenticated).toBe(true)

    await expect(useApi().get('/api/mobile/decks/')).rejects.toThrow('Session expired')
    expect(auth.token).toBeNull()
    expect(auth.user).toBeNull()
    expect(auth.isAuthenticated).toBe(false)
    expect(navigations).toEqual(['/login'])
    for (const key of ['authToken', 'userProfile', 'dashboard_cache']) expect(await keyValueStore.getItem(key)).toBeNull()
    expect(await keyValueStore.getItem('sync_metadata')).toEqual({ last_success: 1, version: '18.22.242' })
  })
})

describe('a refusal that arrives after a newer sign-in', () => {
  test('keeps the newer session and does not go to the login page', async () => {
    let release!: () => void
    const answered = new Promise<void>((resolve) => (release = resolve))
    const peer = await startTestPeer(async () => {
      await answered
      return { status: 401, headers: { 'Content-Type': 'application/json' }, body: '{"message":"expired"}' }
    })
    try {
      const auth = useAuthStore()
      auth.token = 'older-token'
      const navigations: string[] = []
      setSessionExpiredHandler(() => {
        navigations.push('/login')
      })
      const pending = useApi({ baseUrl: peer.url }).get('/api/mobile/decks/').catch((error: unknown) => error)
      await vi.waitFor(() => expect(peer.seen.length).toBe(1))
      auth.token = 'newer-token'
      release()
      const refused = (await pending) as ApiError
      expect(refused.message).toBe('Session expired')
      expect(auth.token).toBe('newer-token')
      expect(navigations).toEqual([])
    } finally {
      await peer.close()
    }
  })
})
