// Small numeric helpers for the scheduler. Every stored memory value is cut to
// 8 decimals so that previews, persisted rows and the service agree exactly.

const DAY_MS = 86_400_000

// Products such as 1.005 * 100 land a hair below the half; reading them back at
// 15 significant digits restores the decimal value before rounding.
function decimalNoiseFree(x: number): number {
  return Number(x.toPrecision(15))
}

/** Nearest integer, halves upward (5.5 -> 6, -2.5 -> -2). */
export function roundHalfUp(x: number): number {
  if (!Number.isFinite(x)) return x
  return Math.round(decimalNoiseFree(x))
}

/** x to 8 decimal places, halves upward. */
export function round8(x: number): number {
  if (!Number.isFinite(x)) return x
  return Math.round(decimalNoiseFree(x * 1e8)) / 1e8
}

export function clamp(x: number, lo: number, hi: number): number {
  return Math.min(Math.max(x, lo), hi)
}

/** Whole UTC calendar days from the date of `from` to the date of `to`. */
export function utcDaysBetween(from: number, to: number): number {
  return Math.floor(to / DAY_MS) - Math.floor(from / DAY_MS)
}

export type DateInput = number | string | Date

/** Milliseconds since the epoch, or null when the value is not a readable date. */
export function parseDate(value: unknown): number | null {
  let ms: number
  if (typeof value === 'number') ms = value
  else if (value instanceof Date) ms = value.getTime()
  else if (typeof value === 'string' && value.trim() !== '') ms = Date.parse(value)
  else return null
  return Number.isFinite(ms) ? ms : null
}

/** Like parseDate, but an unreadable value is an error the caller must see. */
export function toMillis(value: DateInput): number {
  const ms = parseDate(value)
  if (ms === null) throw new Error(`Invalid date:[${String(value)}]`)
  return ms
}

export const MINUTE_MS = 60_000
export { DAY_MS }
