// Start-up, strictly in order: each step finishes before the next begins, so the router's
// first navigation already sees the restored session.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { loadAppConfig } from './host/appConfig'
import { createAppRouter } from './router'
import { initDatabase, verifyDatabase } from '../store/database'
import { getAppCache } from '../store/appCache'
import { getPropolisRecords } from '../store/mistakeRecords'
import { useAuthStore } from '../sync/authStore'
import { hydratePropolisFromLocalDB, loadPendingCounts } from './startupHooks'

export async function boot(): Promise<void> {
  // Configuration first: the database, the session and every service call depend on it.
  try {
    await loadAppConfig()
  } catch (err) {
    console.warn('[Boot] App config unavailable:', err)
  }

  const app = createApp(App)
  app.use(createPinia())

  try {
    await initDatabase()
    await verifyDatabase()
    console.log('[Boot] SQLite Fortress online.')
  } catch (err) {
    console.warn('[Boot] SQLite init fallback mode:', err)
  }

  // A broken key-value store must not leave the window blank: go on signed out.
  try {
    await useAuthStore().restoreSession()
  } catch (err) {
    console.warn('[Boot] Session restore failed:', err)
  }

  await loadPendingCounts()

  try {
    const [records, banks] = await Promise.all([getPropolisRecords(), getAppCache('qbank_cache')])
    if (records.length > 0) {
      await hydratePropolisFromLocalDB(records, banks ?? [])
      console.log(`[Boot] Propolis Ward: ${records.length} cells loaded from SQLite`)
    }
  } catch (err) {
    console.warn('[Boot] Propolis cold-boot skipped:', err)
  }

  app.use(createAppRouter())

  // Loaded on demand: the typesetter is not needed to show the first page.
  import('../content/render')
    .then((content) => content.markMathReady())
    .catch((err: unknown) => {
      console.warn('[Boot] Math typesetter not ready:', err)
    })

  app.mount('#app')
}
