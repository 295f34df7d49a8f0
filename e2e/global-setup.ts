// Playwright global setup: the page build served by dozuzo-bridge (with the host services
// behind it) and, when built, the local study service. Tests read:
//   DOZUZO_E2E_URL           the page's address (bridge root, ends with "/")
//   DOZUZO_E2E_CONFIG        the configuration file of this run
//   DOZUZO_E2E_SERVICE_URL   the study service's base URL ("" when not built)
//   DOZUZO_E2E_SERVICE_DATA  the study service's data folder with demo-accounts.json ("" when not built)
import { startServices } from '../test/services.ts'

export default async function globalSetup(): Promise<() => Promise<void>> {
  const services = await startServices({ label: 'e2e' })
  process.env.DOZUZO_E2E_URL = `${services.bridgeUrl}/`
  process.env.DOZUZO_E2E_CONFIG = services.configPath
  process.env.DOZUZO_E2E_SERVICE_URL = services.serviceBaseUrl ?? ''
  process.env.DOZUZO_E2E_SERVICE_DATA = services.serviceDataDir ?? ''
  return () => services.stop()
}
