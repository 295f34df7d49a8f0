// Encrypted values over the plain key-value store: "ENC:" + Base64(IV ‖ AES-GCM ciphertext+tag).
import { getAppConfig } from '../app/host/appConfig'
import { keyValueStore, type KeyValueStore } from './keyValueStore'

export const ENC_PREFIX = 'ENC:'
const PBKDF2_ITERATIONS = 100_000
const IV_BYTES = 12

export interface StorageSecrets {
  passphrase: string
  salt: string
}

export interface SecureStore {
  /** Resolves to the value given; rejects when the value could not be encrypted (nothing is written then). */
  setItem<T>(key: string, value: T): Promise<T>
  /** The decrypted value, null when absent, or the stored text itself when it cannot be decrypted. */
  getItem<T = unknown>(key: string): Promise<T | string | null>
  removeItem(key: string): Promise<void>
  clear(): Promise<void>
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  }
  return btoa(binary)
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export async function deriveStorageKey(secrets: StorageSecrets): Promise<CryptoKey> {
  if (!secrets.passphrase || !secrets.salt) throw new Error('storage passphrase or salt missing from configuration')
  const encoder = new TextEncoder()
  const material = await crypto.subtle.importKey('raw', encoder.encode(secrets.passphrase), 'PBKDF2', false, ['deriveKey'])
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', salt: encoder.encode(secrets.salt), iterations: PBKDF2_ITERATIONS, hash: 'SHA-256' },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  )
}

export async function encryptWithKey(key: CryptoKey, value: unknown): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES))
  const plain = new TextEncoder().encode(JSON.stringify(value))
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain))
  const joined = new Uint8Array(iv.length + sealed.length)
  joined.set(iv, 0)
  joined.set(sealed, iv.length)
  return ENC_PREFIX + bytesToBase64(joined)
}

export async function decryptWithKey(key: CryptoKey, stored: string): Promise<unknown> {
  const joined = base64ToBytes(stored.slice(ENC_PREFIX.length))
  const iv = joined.subarray(0, IV_BYTES)
  const sealed = joined.subarray(IV_BYTES)
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, sealed)
  return JSON.parse(new TextDecoder().decode(plain))
}

async function secretsFromConfig(): Promise<StorageSecrets> {
  const config = await getAppConfig()
  return { passphrase: config.storage_passphrase, salt: config.storage_salt }
}

export function createSecureStore(
  plain: KeyValueStore,
  secrets: () => StorageSecrets | Promise<StorageSecrets>,
): SecureStore {
  // Derived once per run; a failed derivation is retried on the next use.
  let keyPromise: Promise<CryptoKey> | null = null
  function storageKey(): Promise<CryptoKey> {
    if (!keyPromise) {
      keyPromise = Promise.resolve()
        .then(secrets)
        .then(deriveStorageKey)
        .catch((error: unknown) => {
          keyPromise = null
          throw error
        })
    }
    return keyPromise
  }

  return {
    async setItem<T>(key: string, value: T): Promise<T> {
      if (value === null || value === undefined) {
        await plain.setItem(key, null)
        return value
      }
      let stored: string
      try {
        stored = await encryptWithKey(await storageKey(), value)
      } catch (error) {
        // Never fall back to writing the value in the clear.
        console.error('[SecureStorage] Encryption error:', error)
        throw error
      }
      await plain.setItem(key, stored)
      return value
    },

    async getItem<T = unknown>(key: string): Promise<T | string | null> {
      const stored = await plain.getItem<unknown>(key)
      if (stored === null || stored === undefined) return null
      if (typeof stored !== 'string' || !stored.startsWith(ENC_PREFIX)) return stored as T
      try {
        return (await decryptWithKey(await storageKey(), stored)) as T
      } catch (error) {
        console.warn('[SecureStorage] Decryption error:', error)
        return stored
      }
    },

    removeItem(key: string): Promise<void> {
      return plain.removeItem(key)
    },

    clear(): Promise<void> {
      return plain.clear()
    },
  }
}

export const secureStorage: SecureStore = createSecureStore(keyValueStore, secretsFromConfig)
