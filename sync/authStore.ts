import { defineStore } from 'pinia'
import { secureStorage } from '../store/secureStorage'
import { STORAGE_KEYS } from '../store/storageKeys'
import { fetchWithFallback } from './hostFetch'
import { endpoints } from './endpoints'
import { serviceUrl } from './serviceUrl'

// Profile as the service sends it; stored whole, so unknown fields are kept.
export interface AuthUser {
  id: number
  username: string
  nickname?: string
  bio?: string
  desired_retention?: number
  fsrs_weights?: number[] | null
  is_superuser?: boolean
  streak?: number
  reviews_today?: number
  exam_label?: string
  [field: string]: unknown
}

export interface AuthState {
  token: string | null
  user: AuthUser | null
  isLoading: boolean
  error: string | null
}

export const INVALID_CREDENTIALS = 'Invalid username/email or password.'
export const NETWORK_ERROR = 'Network error. Check your connection.'
export const NO_TOKEN_IN_ANSWER = 'Sign-in failed: the service sent no session token.'

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function firstText(data: Record<string, unknown>, fields: string[]): string {
  for (const field of fields) {
    const value = data[field]
    if (typeof value === 'string' && value) return value
  }
  return ''
}

// What the login page shows for a refused sign-in.
async function refusalMessage(response: Response): Promise<string> {
  const text = await response.text()
  let data: unknown
  try {
    data = JSON.parse(text)
  } catch {
    return text.trim()
  }
  return isRecord(data) ? firstText(data, ['message', 'error', 'detail']) : ''
}

export const useAuthStore = defineStore('auth', {
  state: (): AuthState => ({
    token: null,
    user: null,
    isLoading: false,
    error: null,
  }),
  getters: {
    isAuthenticated: (state): boolean => typeof state.token === 'string' && state.token.length > 0,
  },
  actions: {
    async login(username: string, password: string): Promise<boolean> {
      this.isLoading = true
      this.error = null
      try {
        // Unsigned and without a bearer token: there is no session yet.
        const response = await fetchWithFallback(
          serviceUrl(endpoints.login),
          {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ username, password }),
          },
          '[AuthStore]',
        )
        if (!response.ok) {
          this.error = (await refusalMessage(response)) || INVALID_CREDENTIALS
          return false
        }
        const data: unknown = await response.json()
        const token = isRecord(data) ? data.token : undefined
        // A success answer without a token would leave the user signed out
        // while the page believes the sign-in worked.
        if (typeof token !== 'string' || !token) throw new Error(NO_TOKEN_IN_ANSWER)
        const user = isRecord(data) && isRecord(data.user) ? (data.user as AuthUser) : null
        this.token = token
        this.user = user
        await secureStorage.setItem(STORAGE_KEYS.AUTH_TOKEN, token)
        if (user) await secureStorage.setItem(STORAGE_KEYS.USER_PROFILE, user)
        return true
      } catch (error) {
        console.error('[AuthStore] Login failed:', error)
        const message = error instanceof Error ? error.message : ''
        this.error = message || NETWORK_ERROR
        return false
      } finally {
        this.isLoading = false
      }
    },

    async restoreSession(): Promise<boolean> {
      const token = await secureStorage.getItem<string>(STORAGE_KEYS.AUTH_TOKEN)
      const user = await secureStorage.getItem<AuthUser>(STORAGE_KEYS.USER_PROFILE)
      if (typeof token !== 'string' || !token) return false
      this.token = token
      this.user = isRecord(user) ? (user as AuthUser) : null
      return true
    },

    async logout(): Promise<void> {
      this.token = null
      this.user = null
      await secureStorage.removeItem(STORAGE_KEYS.AUTH_TOKEN)
      await secureStorage.removeItem(STORAGE_KEYS.USER_PROFILE)
      await secureStorage.removeItem(STORAGE_KEYS.DASHBOARD_CACHE)
    },

    updateUser(fields: Partial<AuthUser>): void {
      if (!this.user) return
      this.user = { ...this.user, ...fields }
      secureStorage.setItem(STORAGE_KEYS.USER_PROFILE, this.user).catch((error: unknown) => {
        console.warn('[AuthStore] Saving the profile failed:', error)
      })
    },
  },
})
