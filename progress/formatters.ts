// Display formatters shared by the dashboard, the study session and the deck pages.
import { now } from '../app/clock'

/** Elapsed whole seconds as "59s", "1m 5s", "2h 3m". */
export function formatDuration(totalSeconds: number): string {
  if (totalSeconds < 60) return `${Math.round(totalSeconds)}s`
  if (totalSeconds < 3600) {
    const minutes = Math.floor(totalSeconds / 60)
    const seconds = Math.round(totalSeconds - minutes * 60)
    return seconds === 0 ? `${minutes}m` : `${minutes}m ${seconds}s`
  }
  const hours = Math.floor(totalSeconds / 3600)
  const minutes = Math.floor((totalSeconds - hours * 3600) / 60)
  return minutes === 0 ? `${hours}h` : `${hours}h ${minutes}m`
}

/** Time until `due` as "5m", "3h", "12d", "1.5mo", "1.1y"; never below one minute. */
export function formatInterval(due: number, reference: number = now()): string {
  const minutes = Math.max(1, Math.round((due - reference) / 60_000))
  if (minutes < 60) return `${minutes}m`
  if (minutes < 1440) return `${Math.floor(minutes / 60)}h`
  const days = Math.floor(minutes / 1440)
  if (days < 30) return `${days}d`
  if (days < 365) return `${(days / 30.44).toFixed(1)}mo`
  return `${(days / 365.25).toFixed(1)}y`
}

/** The number with the user's locale digit grouping. */
export function formatNumber(value: number): string {
  return value.toLocaleString()
}

function versionParts(version: string): number[] {
  return version.split('.').map((part) => {
    const n = Number(part)
    return Number.isFinite(n) ? n : 0
  })
}

function cleanVersion(version: unknown): string {
  return typeof version === 'string' ? version.trim().replace(/^v/i, '').trim() : ''
}

/** Whether dotted version `a` is newer than `b` ("v" prefix and spaces ignored, parts compared as numbers). */
export function isNewerVersion(a: unknown, b: unknown): boolean {
  const left = cleanVersion(a)
  const right = cleanVersion(b)
  if (!left || !right) return false
  const pa = versionParts(left)
  const pb = versionParts(right)
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0
    const y = pb[i] ?? 0
    if (x !== y) return x > y
  }
  return false
}
