// Runs before every page test file: page code talks to the real host services through the
// bridge started by test/bridge-setup.ts, with that run's configuration.
import 'fake-indexeddb/auto'
import { inject } from 'vitest'
import { setAppConfigForTest } from '../app/host/appConfig.ts'

const bridge = inject('bridge')
;(globalThis as { __DOZUZO_BRIDGE__?: { url: string; token: string } }).__DOZUZO_BRIDGE__ = {
  url: bridge.url,
  token: bridge.token,
}
setAppConfigForTest(inject('appConfig'))
