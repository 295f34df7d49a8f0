// The dashboard store as far as the sync engine needs it: the refresh counter that pages watch
// to reload after a completed pull. The statistics fields and their local overlay belong to the
// dashboard page and join this store with it.
import { defineStore } from 'pinia'

export interface DashboardState {
  hiveRefreshTrigger: number
}

export const useDashboardStore = defineStore('dashboard', {
  state: (): DashboardState => ({
    hiveRefreshTrigger: 0,
  }),
  actions: {
    /** Takes the service's dashboard payload; the figures are not kept until the dashboard page exists. */
    updateFromApi(_payload: Record<string, unknown> | null | undefined): void {},

    triggerHiveRefresh(): void {
      this.hiveRefreshTrigger++
    },
  },
})
