// The study pages tell the dashboard store to overlay its figures with the local counts.
// The overlay arrives with the dashboard page; until then there is nothing to refresh.
import { useDashboardStore } from '../progress/dashboardStore'

interface LiveOverlay {
  patchWithLiveData?: () => unknown
}

// A refresh reads the whole collection (a dozen queries, each costing the page a host call).
// Quick grades must not stack them up: while one runs, further requests fold into a single
// refresh after it, which sees every grade made so far; refreshes start at most once a second,
// so a student grading fast is not held up by them.
const MIN_GAP_MS = 1000
let refreshing: Promise<void> | null = null
let requested = false
let lastStart = -Infinity

async function refreshUntilCurrent(): Promise<void> {
  try {
    while (requested) {
      const wait = lastStart + MIN_GAP_MS - Date.now()
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait))
      requested = false
      lastStart = Date.now()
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
