// Asynchronous persistent store of JSON values (IndexedDB in the web view).
import localforage from 'localforage'

export interface KeyValueStore {
  getItem<T = unknown>(key: string): Promise<T | null>
  setItem<T>(key: string, value: T): Promise<T>
  removeItem(key: string): Promise<void>
  clear(): Promise<void>
}

const instance = localforage.createInstance({ name: 'dozuzodori', storeName: 'keyvalue' })

export const keyValueStore: KeyValueStore = {
  getItem<T = unknown>(key: string): Promise<T | null> {
    return instance.getItem<T>(key)
  },
  setItem<T>(key: string, value: T): Promise<T> {
    return instance.setItem<T>(key, value)
  },
  removeItem(key: string): Promise<void> {
    return instance.removeItem(key)
  },
  clear(): Promise<void> {
    return instance.clear()
  },
}
