// Vitest global setup: real host services (dozuzo-bridge) and, when built, the local study
// service, for every page test. Tests reach them through `inject`; test/setup.ts wires the page
// code (invoke, app config) to them.
import type { TestProject } from 'vitest/node'
import type { AppConfig } from '../app/host/appConfig.ts'
import { startServices } from './services.ts'

declare module 'vitest' {
  export interface ProvidedContext {
    bridge: { url: string; token: string }
    appConfig: AppConfig
    // base URL of the local study service, or null when it has not been built
    serviceBaseUrl: string | null
    // the study service's data folder (it writes demo-accounts.json there), or null
    serviceDataDir: string | null
    // the host data folder of the bridge (database files of the tests)
    bridgeDataDir: string
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const services = await startServices({ label: 'vitest' })
  project.provide('bridge', { url: services.bridgeUrl, token: services.bridgeToken })
  project.provide('appConfig', services.config as unknown as AppConfig)
  project.provide('serviceBaseUrl', services.serviceBaseUrl)
  project.provide('serviceDataDir', services.serviceDataDir)
  project.provide('bridgeDataDir', services.bridgeDataDir)
  return () => services.stop()
}
