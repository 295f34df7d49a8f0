// The study pages tell the dashboard store to overlay its figures with the local counts.
// The overlay arrives with the dashboard page; until then there is nothing to refresh.
import { useDashboardStore } from '../progress/dashboardStore'

interface LiveOverlay {
  patchWithLiveData?: () => unknown
}

export function refreshLiveCounts(): void {
  try {
    const store = useDashboardStore() as unknown as LiveOverlay
    if (typeof store.patchWithLiveData !== 'function') return
    Promise.resolve(store.patchWithLiveData()).catch((error: unknown) => console.warn('[Study] Live count refresh failed:', error))
  } catch (error) {
    console.warn('[Study] Live count refresh failed:', error)
  }
}
