// Small conversions used when turning service objects into row values.

export function bit(value: unknown): 0 | 1 {
  return value ? 1 : 0
}

/** Milliseconds of an ISO text or epoch number; the fallback when missing or unparseable. */
export function toMillis(value: unknown, fallback: number): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value
  if (typeof value === 'string' && value !== '') {
    const parsed = Date.parse(value)
    if (!Number.isNaN(parsed)) return parsed
  }
  return fallback
}

/** Start of the computer's local day containing `at`. */
export function localMidnight(at: number): number {
  const day = new Date(at)
  day.setHours(0, 0, 0, 0)
  return day.getTime()
}

/** Start of the UTC day containing `at`. */
export function utcDayStart(at: number): number {
  return Math.floor(at / 86_400_000) * 86_400_000
}

/** "?, ?, ?" for an IN list or one VALUES tuple. */
export function placeholders(count: number): string {
  return new Array(count).fill('?').join(', ')
}

export function roundTo1(value: number): number {
  return Math.round(value * 10) / 10
}
