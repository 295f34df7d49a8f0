// Access for tests to the local study service and configuration that the test
// setup started and provided.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { inject } from 'vitest'
import { getAppConfig, setAppConfigForTest } from '../app/host/appConfig'

export interface DemoAccount {
  username: string
  password: string
  is_superuser: boolean
}

export function serviceAvailable(): boolean {
  return inject('serviceBaseUrl') !== null && inject('serviceDataDir') !== null
}

export function serviceBaseUrl(): string {
  const url = inject('serviceBaseUrl')
  if (!url) throw new Error('the local study service is not running')
  return url
}

export function demoAccount(superuser: boolean): DemoAccount {
  const dir = inject('serviceDataDir')
  if (!dir) throw new Error('the local study service is not running')
  const accounts = JSON.parse(readFileSync(join(dir, 'demo-accounts.json'), 'utf8')) as DemoAccount[]
  const account = accounts.find((a) => a.is_superuser === superuser)
  if (!account) throw new Error(`no demo account with is_superuser=${superuser}`)
  return account
}

// Points the configured service at another peer for the duration of fn.
export async function useServiceBaseUrl(url: string, fn: () => Promise<void>): Promise<void> {
  const saved = getAppConfig()
  setAppConfigForTest({ ...saved, service_base_url: url })
  try {
    await fn()
  } finally {
    setAppConfigForTest(saved)
  }
}
