// The web view's synchronous string store, for small flags and timestamps.

export interface SettingsStore {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
  removeItem(key: string): void
}

function backing(): Storage {
  return globalThis.localStorage
}

export const settingsStore: SettingsStore = {
  getItem(key) {
    return backing().getItem(key)
  },
  setItem(key, value) {
    backing().setItem(key, value)
  },
  removeItem(key) {
    backing().removeItem(key)
  },
}
