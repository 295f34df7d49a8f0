// The real-window pass: run by scripts/window-e2e.sh under a virtual display. It drives the
// window through WebKitWebDriver, so no Playwright browser is started.
import { defineConfig } from '@playwright/test'

export default defineConfig({
  testDir: '.',
  testMatch: '*.window.ts',
  timeout: 300000,
  workers: 1,
  reporter: 'list',
  outputDir: '../../test-results-window',
})
