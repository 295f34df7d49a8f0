// The dashboard store: the service's figures, laid over with what the local database knows,
// the sidebar's collapsed flag and the refresh counter that pages watch to reload after a pull.
import { defineStore } from 'pinia'
import { getAppCache, setAppCache } from '../store/appCache'
import { getActualLiveDeckCounts } from '../store/deckCounts'
import { getDecks } from '../store/decks'
import {
  getLocalPaceStats,
  getLocalQBankAnswersToday,
  getLocalQBankAnswersTotal,
  getLocalQBankPaceStats,
  getLocalReviewActivity,
  getLocalReviewsToday,
} from '../store/localStats'
import { secureStorage } from '../store/secureStorage'
import { settingsStore } from '../store/settingsStore'
import { STORAGE_KEYS } from '../store/storageKeys'
import {
  emptyFigures,
  figuresFromPayload,
  figuresFromQbankAnalytics,
  isObject,
  overlayLocalFigures,
  type DashboardFigures,
  type LocalFigures,
} from './dashboardRules'

export const MAIN_CACHE_KEY = 'main'

export interface DashboardState extends DashboardFigures {
  isSidebarCollapsed: boolean
  hiveRefreshTrigger: number
}

async function readLocalFigures(): Promise<LocalFigures> {
  const [liveCounts, reviewsToday, answersToday, answersTotal, pace, activity, qbankPace, decks] = await Promise.all([
    getActualLiveDeckCounts(),
    getLocalReviewsToday(),
    getLocalQBankAnswersToday(),
    getLocalQBankAnswersTotal(),
    getLocalPaceStats(),
    getLocalReviewActivity(),
    getLocalQBankPaceStats(),
    getDecks(),
  ])
  return { liveCounts, reviewsToday, answersToday, answersTotal, pace, activity, qbankPace, decks }
}

export const useDashboardStore = defineStore('dashboard', {
  state: (): DashboardState => ({
    ...emptyFigures(),
    // Read at creation too, so the sidebar keeps its width on any start page.
    isSidebarCollapsed: settingsStore.getItem(STORAGE_KEYS.SIDEBAR_COLLAPSED) === 'true',
    hiveRefreshTrigger: 0,
  }),

  getters: {
    totalDue: (state): number => state.newCount + state.learnCount + state.reviewCount,
  },

  actions: {
    /** Takes the service's dashboard payload and keeps it as the cached copy. */
    updateFromApi(payload: unknown): void {
      if (!isObject(payload)) return
      this.$patch(figuresFromPayload(payload))
      setAppCache(MAIN_CACHE_KEY, payload).catch((error: unknown) => {
        console.warn('[Dashboard] SQLite cache write failed:', error)
      })
    },

    updateQbankAnalytics(analytics: unknown): void {
      if (!isObject(analytics)) return
      this.$patch(figuresFromQbankAnalytics(analytics))
    },

    /** Lays the local database's figures over the service's, so offline work shows at once. */
    async patchWithLiveData(): Promise<void> {
      try {
        const local = await readLocalFigures()
        this.$patch(overlayLocalFigures(this.$state, local))
      } catch (error) {
        console.warn('[Dashboard] patchWithLiveData failed:', error)
      }
    },

    /** Fills the store from the cached payload and the local figures; true when a payload was cached. */
    async initFromCache(): Promise<boolean> {
      let payload: unknown = null
      try {
        payload = await getAppCache(MAIN_CACHE_KEY)
      } catch {
        try {
          payload = await secureStorage.getItem(STORAGE_KEYS.DASHBOARD_CACHE)
        } catch (error) {
          console.warn('[Dashboard] Cache read failed:', error)
        }
      }
      // An undecryptable snapshot comes back as its stored text, which is no payload.
      const found = isObject(payload)
      if (found) this.updateFromApi(payload)

      const collapsed = settingsStore.getItem(STORAGE_KEYS.SIDEBAR_COLLAPSED)
      if (collapsed !== null) this.isSidebarCollapsed = collapsed === 'true'

      await this.patchWithLiveData()
      return found
    },

    setSidebarCollapsed(collapsed: boolean): void {
      this.isSidebarCollapsed = collapsed
      settingsStore.setItem(STORAGE_KEYS.SIDEBAR_COLLAPSED, collapsed ? 'true' : 'false')
    },

    triggerHiveRefresh(): void {
      void this.patchWithLiveData()
      this.hiveRefreshTrigger++
    },
  },
})
