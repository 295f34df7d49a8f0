// Time labels of the study pages: elapsed seconds ("2m 5s") and the distance to a due time ("10m", "2d").
import { now } from '../app/clock'

export function formatDuration(totalSeconds: number): string {
  const s = Math.max(0, Number(totalSeconds) || 0)
  if (s < 60) return `${Math.round(s)}s`
  if (s < 3600) {
    const m = Math.floor(s / 60)
    const rest = Math.round(s - m * 60)
    return rest === 0 ? `${m}m` : `${m}m ${rest}s`
  }
  const h = Math.floor(s / 3600)
  const m = Math.round((s - h * 3600) / 60)
  return m === 0 ? `${h}h` : `${h}h ${m}m`
}

export function formatInterval(due: number | string | Date, reference: number = now()): string {
  const dueMs = due instanceof Date ? due.getTime() : typeof due === 'string' ? Date.parse(due) : due
  const minutes = Math.max(1, Math.floor((dueMs - reference) / 60000))
  if (minutes < 60) return `${minutes}m`
  if (minutes < 1440) return `${Math.floor(minutes / 60)}h`
  const days = Math.floor(minutes / 1440)
  if (days < 30) return `${days}d`
  if (days < 365) return `${(days / 30.44).toFixed(1)}mo`
  return `${(days / 365.25).toFixed(1)}y`
}
