// Time labels of the study pages: the shared formatters, taking due times in any stored form.
import { now } from '../app/clock'
import { formatDuration, formatInterval as formatIntervalMs } from '../progress/formatters'

export { formatDuration }

export function formatInterval(due: number | string | Date, reference: number = now()): string {
  const dueMs = due instanceof Date ? due.getTime() : typeof due === 'string' ? Date.parse(due) : due
  return formatIntervalMs(dueMs, reference)
}
