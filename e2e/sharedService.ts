// The shared study service that Playwright's global setup started, and its demo student.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'

export const url = process.env.DOZUZO_E2E_URL!
export const serviceData = process.env.DOZUZO_E2E_SERVICE_DATA ?? ''

export interface DemoAccount {
  username: string
  password: string
  is_superuser: boolean
}

/** The demo student, or null when the study service was not built. */
export function demoAccount(): DemoAccount | null {
  const file = serviceData ? join(serviceData, 'demo-accounts.json') : ''
  if (!file || !existsSync(file)) return null
  const accounts = JSON.parse(readFileSync(file, 'utf8')) as DemoAccount[]
  return accounts.find((a) => !a.is_superuser) ?? null
}
