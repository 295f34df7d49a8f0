// Names of the keys the app keeps outside the database, and which store holds each.

export type StorageKind = 'secure' | 'plain' | 'settings'

export const STORAGE_KEYS = {
  AUTH_TOKEN: 'authToken',
  USER_PROFILE: 'userProfile',
  DASHBOARD_CACHE: 'dashboard_cache',
  PENDING_REVIEWS: 'pending_reviews',
  PENDING_QBANK: 'pending_qbank',
  SIDEBAR_COLLAPSED: 'sidebar_collapsed',
  QBANK_SORT_MODE: 'qbank_global_sort_mode',
  DECK_CACHE: 'deck_cache',
  QBANK_CACHE: 'qbank_cache',
  WRAPPED_CACHE: 'wrapped_cache',
  FRIENDS_CACHE: 'friends_cache',
  SYNC_METADATA: 'sync_metadata',
  QBANK_TREE_FETCHED_AT: 'qbank_tree_fetched_at',
} as const

export type StorageKeyName = keyof typeof STORAGE_KEYS

export const STORAGE_KEY_STORES: Readonly<Record<StorageKeyName, StorageKind>> = {
  AUTH_TOKEN: 'secure',
  USER_PROFILE: 'secure',
  DASHBOARD_CACHE: 'secure',
  PENDING_REVIEWS: 'plain',
  PENDING_QBANK: 'plain',
  SIDEBAR_COLLAPSED: 'settings',
  QBANK_SORT_MODE: 'plain',
  DECK_CACHE: 'plain',
  QBANK_CACHE: 'plain',
  WRAPPED_CACHE: 'plain',
  FRIENDS_CACHE: 'plain',
  SYNC_METADATA: 'plain',
  QBANK_TREE_FETCHED_AT: 'settings',
}

// Pomodoro state, written through the secure store.
export const POMODORO_STORAGE_KEY = 'vespin_pomo'
