// Texts and small decisions of the settings page.

export const RETENTION_MIN = 0.75
export const RETENTION_MAX = 0.97
export const RETENTION_STEP = 0.01
export const DEFAULT_RETENTION = 0.9
export const OPTIMIZATION_REVIEWS = 1000

export interface SyncFigures {
  isSyncing: boolean
  pendingPulseCount: number
  pendingQbankCount: number
}

export function syncStatusText(s: SyncFigures): string {
  if (s.isSyncing) return 'Syncing with HQ...'
  const pending = s.pendingPulseCount + s.pendingQbankCount
  return pending > 0 ? `${pending} pending uploads` : 'System Synced'
}

/** The hint about too few reviews, or null once there are enough. */
export function optimizationHint(totalReviews: number | null | undefined): string | null {
  const total = typeof totalReviews === 'number' && Number.isFinite(totalReviews) ? totalReviews : 0
  if (total >= OPTIMIZATION_REVIEWS) return null
  return `FSRS optimization is most accurate after 1,000+ reviews. (Current: ${total})`
}

export function retentionPercent(retention: number): string {
  return `${Math.round(retention * 100)}%`
}

/** Retention from the profile, 0.9 when missing or unreadable. */
export function profileRetention(raw: unknown): number {
  const r = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw
  return typeof r === 'number' && Number.isFinite(r) && r > 0 ? r : DEFAULT_RETENTION
}

/** Slider values can carry float noise (0.8500000001); the service gets two decimals. */
export function roundRetention(value: number): number {
  return Math.round(value * 100) / 100
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  if (error && typeof error === 'object' && 'message' in error) return String((error as { message: unknown }).message)
  return String(error)
}

export const NUCLEAR_CONFIRM_LINES = [
  'NUCLEAR RESET',
  '',
  'This will wipe ALL local study data, QBank cache, and pending sync logs.',
  '',
  'Your server data is safe. You will need to re-sync after this.',
  '',
  'Proceed?',
] as const
