// The build-time configuration (config/*.json), read by the page at start from
// ./app-config.json, which the host serves from the configuration it was built with and
// dozuzo-bridge from its --config file. No value of it lives in the page bundle.

export interface AppConfig {
  service_base_url: string
  web_host: string
  cdn_host: string
  signing_secret: string
  storage_passphrase: string
  storage_salt: string
  content_salt: string
  support_url: string
}

const KEYS: (keyof AppConfig)[] = [
  'service_base_url',
  'web_host',
  'cdn_host',
  'signing_secret',
  'storage_passphrase',
  'storage_salt',
  'content_salt',
  'support_url',
]

let current: AppConfig | null = null

function check(value: unknown): AppConfig {
  if (!value || typeof value !== 'object') throw new Error('[Config] app-config.json is not an object')
  const record = value as Record<string, unknown>
  for (const key of KEYS) {
    if (typeof record[key] !== 'string') throw new Error(`[Config] app-config.json lacks "${key}"`)
  }
  return record as unknown as AppConfig
}

// Fetches ./app-config.json once (relative to the page). A configuration set for tests is kept.
export async function loadAppConfig(): Promise<AppConfig> {
  if (current) return current
  const response = await fetch('./app-config.json', { cache: 'no-store' })
  if (!response.ok) throw new Error(`[Config] app-config.json answered ${response.status}`)
  current = check(await response.json())
  return current
}

export function getAppConfig(): AppConfig {
  if (!current) throw new Error('[Config] configuration not loaded (loadAppConfig has not run)')
  return current
}

export function hasAppConfig(): boolean {
  return current !== null
}

export function setAppConfigForTest(cfg: AppConfig | null): void {
  current = cfg === null ? null : check(cfg)
}
