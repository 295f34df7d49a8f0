import { defineStore } from 'pinia'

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
    async login(_username: string, _password: string): Promise<boolean> {
      return false
    },
    async restoreSession(): Promise<boolean> {
      return false
    },
    async logout(): Promise<void> {
      this.token = null
      this.user = null
    },
    updateUser(fields: Partial<AuthUser>): void {
      if (!this.user) return
      this.user = { ...this.user, ...fields }
    },
  },
})
