// The study pages tell the dashboard store to overlay its figures with the local counts.
// The overlay arrives with the dashboard page; until then there is nothing to refresh.
import { useDashboardStore } from '../progress/dashboardStore'

interface LiveOverlay {
  patchWithLiveData?: () => unknown
}

// A refresh reads the whole collection. Quick grades must not stack them up: while one runs,
// further requests fold into a single refresh after it, which sees every grade made so far.
let refreshing: Promise<void> | null = null
let requested = false

async function refreshUntilCurrent(): Promise<void> {
  try {
    while (requested) {
      requested = false
      try {
        const store = useDashboardStore() as unknown as LiveOverlay
        if (typeof store.patchWithLiveData !== 'function') return
        await store.patchWithLiveData()
      } catch (error) {
        console.warn('[Study] Live count refresh failed:', error)
      }
    }
  } finally {
    refreshing = null
  }
}

export function refreshLiveCounts(): void {
  requested = true
  // Started a tick later, so `refreshing` is set before the loop can finish and clear it.
  refreshing ??= Promise.resolve().then(refreshUntilCurrent)
}

/** Settles once no refresh is running or asked for. */
export async function liveCountsSettled(): Promise<void> {
  while (refreshing) await refreshing
}
