import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { keyValueStore } from '../store/keyValueStore'
import { secureStorage } from '../store/secureStorage'
import { INVALID_CREDENTIALS, NO_TOKEN_IN_ANSWER, useAuthStore } from './authStore'
import { useApi } from './useApi'
import { startTestPeer, type PeerAnswer, type TestPeer } from './testPeer'
import { demoAccount, serviceAvailable, useServiceBaseUrl } from './testService'

beforeEach(async () => {
  setActivePinia(createPinia())
  await keyValueStore.clear()
})
afterEach(() => {
  vi.restoreAllMocks()
})

describe.runIf(serviceAvailable())('sign-in against the local study service', () => {
  test('login keeps an encrypted session that a fresh start restores', async () => {
    const account = demoAccount(false)
    const auth = useAuthStore()
    expect(await auth.login(account.username, account.password)).toBe(true)
    expect(auth.isAuthenticated).toBe(true)
    expect(auth.isLoading).toBe(false)
    expect(auth.error).toBeNull()
    expect(auth.user?.username).toBe(account.username)
    expect(auth.user?.is_superuser).toBe(false)

    // Nothing of the session is readable in the plain store.
    const storedToken = await keyValueStore.getItem<string>('authToken')
    expect(storedToken).toMatch(/^ENC:/)
    expect(storedToken).not.toContain(auth.token as string)
    expect(await keyValueStore.getItem<string>('userProfile')).toMatch(/^ENC:/)

    const token = auth.token
    const user = { ...auth.user }
    setActivePinia(createPinia())
    const restored = useAuthStore()
    expect(restored.isAuthenticated).toBe(false)
    expect(await restored.restoreSession()).toBe(true)
    expect(restored.token).toBe(token)
    expect(restored.user).toEqual(user)
    expect(await useApi().get('/api/mobile/decks/')).not.toBeNull()
  })

  test('a refused sign-in shows the service message and keeps the user signed out', async () => {
    const account = demoAccount(false)
    const auth = useAuthStore()
    // Wrong password: the service answers with the same words as our own fallback.
    expect(await auth.login(account.username, 'not-the-password')).toBe(false)
    expect(auth.error).toBe('Invalid username/email or password.')
    // A refusal with other words shows them unchanged.
    expect(await auth.login(account.username, '')).toBe(false)
    expect(auth.error).toBe('Username/email and password are required.')
    expect(auth.isAuthenticated).toBe(false)
    expect(await keyValueStore.getItem('authToken')).toBeNull()
  })
})

describe('login answers of every shape', () => {
  const answers: Record<string, PeerAnswer> = {
    detail: { status: 400, body: '{"detail":"Unable to log in with provided credentials."}' },
    'message-first': { status: 400, body: '{"message":"Account locked","error":"e","detail":"d"}' },
    'error-second': { status: 400, body: '{"error":"Too many attempts","detail":"d"}' },
    empty: { status: 400, body: '{}' },
    html: { status: 401, body: '\n  <html><body>Unauthorized</body></html>\n ' },
    blank: { status: 503, body: '   ' },
    'no-token': { status: 200, body: '{"user":{"id":4,"username":"u"}}' },
    'bad-json': { status: 200, body: 'OK' },
    'no-user': { status: 200, body: '{"token":"t-123"}' },
  }
  let peer: TestPeer
  beforeAll(async () => {
    peer = await startTestPeer((request) => answers[JSON.parse(request.body.toString()).username as string])
  })
  afterAll(() => peer.close())

  test.each([
    ['detail', 'Unable to log in with provided credentials.'],
    ['message-first', 'Account locked'],
    ['error-second', 'Too many attempts'],
    ['empty', INVALID_CREDENTIALS],
    ['html', '<html><body>Unauthorized</body></html>'],
    ['blank', INVALID_CREDENTIALS],
    ['no-token', NO_TOKEN_IN_ANSWER],
  ])('%s → "%s"', async (username, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await useServiceBaseUrl(peer.url, async () => {
      const auth = useAuthStore()
      expect(await auth.login(username, 'pw')).toBe(false)
      expect(auth.error).toBe(shown)
      expect(auth.isLoading).toBe(false)
      expect(auth.isAuthenticated).toBe(false)
    })
    expect(await keyValueStore.getItem('authToken')).toBeNull()
  })

  test('the login request is plain JSON, unsigned and without a bearer token', async () => {
    peer.seen.length = 0
    await useServiceBaseUrl(peer.url, async () => {
      const auth = useAuthStore()
      auth.token = 'left-over'
      await auth.login('no-user', 'pässword "quoted"')
    })
    const [seen] = peer.seen
    expect(seen.url).toBe('/api/mobile/login/')
    expect(seen.headers['content-type']).toBe('application/json')
    expect(seen.headers.authorization).toBeUndefined()
    expect(seen.headers['x-vespin-signature']).toBeUndefined()
    expect(seen.headers['x-vespin-timestamp']).toBeUndefined()
    expect(JSON.parse(seen.body.toString())).toEqual({ username: 'no-user', password: 'pässword "quoted"' })
  })

  test('a success without a user signs in with no profile stored', async () => {
    await useServiceBaseUrl(peer.url, async () => {
      const auth = useAuthStore()
      expect(await auth.login('no-user', 'pw')).toBe(true)
      expect(auth.token).toBe('t-123')
      expect(auth.user).toBeNull()
    })
    expect(await secureStorage.getItem('authToken')).toBe('t-123')
    expect(await keyValueStore.getItem('userProfile')).toBeNull()
  })

  test('an unreadable success answer fails with the parser message', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await useServiceBaseUrl(peer.url, async () => {
      const auth = useAuthStore()
      expect(await auth.login('bad-json', 'pw')).toBe(false)
      expect(auth.error).toBeTruthy()
      expect(auth.error).not.toBe(INVALID_CREDENTIALS)
    })
    expect(logged.mock.calls[0][0]).toBe('[AuthStore] Login failed:')
  })
})

test('with no network the transport message is shown', async () => {
  const peer = await startTestPeer(() => ({ status: 200 }))
  await peer.close()
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  await useServiceBaseUrl(peer.url, async () => {
    const auth = useAuthStore()
    expect(await auth.login('anyone', 'pw')).toBe(false)
    expect(auth.error).toBeTruthy()
    expect(auth.isLoading).toBe(false)
  })
})

describe('session keeping', () => {
  test('restoreSession without a saved token changes nothing', async () => {
    await secureStorage.setItem('userProfile', { id: 2, username: 'orphan' })
    const auth = useAuthStore()
    expect(await auth.restoreSession()).toBe(false)
    expect(auth.token).toBeNull()
    expect(auth.user).toBeNull()
  })

  test('restoreSession with a token and no profile signs in without a user', async () => {
    await secureStorage.setItem('authToken', 'tok-only')
    const auth = useAuthStore()
    expect(await auth.restoreSession()).toBe(true)
    expect(auth.token).toBe('tok-only')
    expect(auth.user).toBeNull()
  })

  test('logout removes only the session keys', async () => {
    await secureStorage.setItem('authToken', 'tok')
    await secureStorage.setItem('userProfile', { id: 1, username: 'a' })
    await secureStorage.setItem('dashboard_cache', { streak: 1 })
    await keyValueStore.setItem('friends_cache', { friends: [] })
    const auth = useAuthStore()
    await auth.restoreSession()
    await auth.logout()
    expect(auth.isAuthenticated).toBe(false)
    expect(auth.user).toBeNull()
    for (const key of ['authToken', 'userProfile', 'dashboard_cache']) expect(await keyValueStore.getItem(key)).toBeNull()
    expect(await keyValueStore.getItem('friends_cache')).toEqual({ friends: [] })
  })

  test('updateUser merges into the loaded profile and saves it; without a profile it does nothing', async () => {
    const auth = useAuthStore()
    auth.updateUser({ nickname: 'nobody' })
    expect(auth.user).toBeNull()
    expect(await keyValueStore.getItem('userProfile')).toBeNull()

    auth.token = 'tok'
    auth.user = { id: 5, username: 'bee', nickname: 'B', desired_retention: 0.9, streak: 4 }
    auth.updateUser({ nickname: 'Queen', desired_retention: 0.85 })
    expect(auth.user).toEqual({ id: 5, username: 'bee', nickname: 'Queen', desired_retention: 0.85, streak: 4 })
    await vi.waitFor(async () => {
      expect(await secureStorage.getItem('userProfile')).toEqual(auth.user)
    })
  })
})
