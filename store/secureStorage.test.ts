import { afterEach, describe, expect, it, vi } from 'vitest'
import { keyValueStore } from './keyValueStore'
import { getAppConfig } from '../app/host/appConfig'
import { ENC_PREFIX, base64ToBytes, bytesToBase64, createSecureStore, secureStorage } from './secureStorage'

const SECRETS = { passphrase: 'p'.repeat(40), salt: 's'.repeat(23) }
const store = createSecureStore(keyValueStore, () => SECRETS)

afterEach(async () => {
  vi.restoreAllMocks()
  await keyValueStore.clear()
})

describe('secure store', () => {
  it.each([
    ['session token', 'authToken', 'tok-123.abc'],
    ['profile object', 'userProfile', { id: 7, username: 'ana', nickname: 'Ána ✓', roles: ['student'] }],
    ['pomodoro state', 'vespin_pomo', { mode: 'work', timeLeft: 1500, isRunning: false, cycles: 2, savedAt: 1 }],
    ['number', 'n', 42],
  ])('round-trips a %s as an "ENC:" value of IV + JSON + tag bytes', async (_label, key, value) => {
    await expect(store.setItem(key, value)).resolves.toEqual(value)
    const stored = await keyValueStore.getItem<string>(key)
    expect(stored!.startsWith(ENC_PREFIX)).toBe(true)
    const jsonBytes = new TextEncoder().encode(JSON.stringify(value)).length
    expect(base64ToBytes(stored!.slice(4)).length).toBe(12 + jsonBytes + 16)
    expect(await store.getItem(key)).toEqual(value)
  })

  it('writes the same value twice as two different texts, both readable', async () => {
    await store.setItem('a', { token: 'x' })
    await store.setItem('b', { token: 'x' })
    const [a, b] = [await keyValueStore.getItem('a'), await keyValueStore.getItem('b')]
    expect(a).not.toBe(b)
    expect(await store.getItem('a')).toEqual({ token: 'x' })
    expect(await store.getItem('b')).toEqual({ token: 'x' })
  })

  it('returns the stored text and logs when one Base64 character was changed', async () => {
    await store.setItem('authToken', 'secret-token')
    const stored = (await keyValueStore.getItem<string>('authToken'))!
    const at = ENC_PREFIX.length + 10
    const tampered = stored.slice(0, at) + (stored[at] === 'A' ? 'B' : 'A') + stored.slice(at + 1)
    await keyValueStore.setItem('authToken', tampered)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(await store.getItem('authToken')).toBe(tampered)
    expect(warn).toHaveBeenCalledWith('[SecureStorage] Decryption error:', expect.anything())
  })

  it('returns the stored text for a value written under other secrets', async () => {
    const other = createSecureStore(keyValueStore, () => ({ passphrase: 'q'.repeat(40), salt: SECRETS.salt }))
    await other.setItem('authToken', 'tok')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const stored = await keyValueStore.getItem<string>('authToken')
    expect(await store.getItem('authToken')).toBe(stored)
    expect(warn).toHaveBeenCalledWith('[SecureStorage] Decryption error:', expect.anything())
  })

  it.each([
    ['a plain object', { id: 3, username: 'old' }],
    ['a plain text', 'legacy-token'],
    ['a number', 5],
  ])('returns %s stored before encryption unchanged', async (_label, value) => {
    await keyValueStore.setItem('userProfile', value)
    expect(await store.getItem('userProfile')).toEqual(value)
  })

  it('stores null as null and reads absent keys as null', async () => {
    await store.setItem('authToken', 'tok')
    await store.setItem('authToken', null)
    expect(await keyValueStore.getItem('authToken')).toBeNull()
    expect(await store.getItem('authToken')).toBeNull()
    expect(await store.getItem('never-written')).toBeNull()
  })

  describe('when encryption fails', () => {
    it.each([
      ['the secrets are missing', () => createSecureStore(keyValueStore, () => ({ passphrase: '', salt: '' }))],
      [
        'the cipher fails',
        () => {
          vi.spyOn(crypto.subtle, 'encrypt').mockRejectedValue(new Error('OperationError'))
          return createSecureStore(keyValueStore, () => SECRETS)
        },
      ],
    ])('when %s the write rejects and nothing is stored in the clear', async (_label, make) => {
      await keyValueStore.setItem('authToken', 'previous')
      const failing = make()
      const error = vi.spyOn(console, 'error').mockImplementation(() => {})
      await expect(failing.setItem('authToken', 'new-secret')).rejects.toThrow()
      expect(error).toHaveBeenCalledWith('[SecureStorage] Encryption error:', expect.anything())
      expect(await keyValueStore.getItem('authToken')).toBe('previous')
    })
  })

  it('the app store uses the configured passphrase and salt', async () => {
    await secureStorage.setItem('authToken', 'tok-1')
    const config = getAppConfig()
    const same = createSecureStore(keyValueStore, () => ({ passphrase: config.storage_passphrase, salt: config.storage_salt }))
    expect(await same.getItem('authToken')).toBe('tok-1')
  })

  it('derives the key once for many operations', async () => {
    const derive = vi.spyOn(crypto.subtle, 'deriveKey')
    const fresh = createSecureStore(keyValueStore, () => SECRETS)
    await Promise.all([fresh.setItem('a', 1), fresh.setItem('b', 2)])
    await fresh.getItem('a')
    expect(derive).toHaveBeenCalledTimes(1)
  })

  it('clear empties encrypted and plain keys alike', async () => {
    await store.setItem('authToken', 'tok')
    await keyValueStore.setItem('wrapped_cache', [1])
    await store.clear()
    expect(await keyValueStore.getItem('authToken')).toBeNull()
    expect(await keyValueStore.getItem('wrapped_cache')).toBeNull()
  })
})

describe('Base64 helpers', () => {
  it('encode and decode all byte values', () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i)
    expect(Array.from(base64ToBytes(bytesToBase64(bytes)))).toEqual(Array.from(bytes))
  })
})
