// Desktop notifications (every toast becomes one) and the evening reminder.
import { getCurrentScope, onScopeDispose } from 'vue'
import { now } from '../app/clock'

export const DEFAULT_ICON = '/icons/icon.png'
export const REMINDER_HOUR = 20
export const REMINDER_CHECK_MS = 60_000
export const REMINDER_TITLE = 'The Dori is waiting'
export const REMINDER_TEXT = "Clear your due reviews before midnight. The algorithm doesn't care about excuses."

type PermissionAnswer = NotificationPermission | 'denied'

function platform(): typeof Notification | null {
  return typeof Notification === 'undefined' ? null : Notification
}

/** The reminder's last-shown hour after one check at `hour`, and whether to show it now. */
export function reminderStep(lastHour: number, hour: number): { lastHour: number; show: boolean } {
  if (hour === REMINDER_HOUR && lastHour !== REMINDER_HOUR) return { lastHour: REMINDER_HOUR, show: true }
  if (hour === 0) return { lastHour: -1, show: false }
  return { lastHour, show: false }
}

export function useNotifications() {
  let timer: ReturnType<typeof setInterval> | null = null

  async function requestPermission(): Promise<PermissionAnswer> {
    const facility = platform()
    if (!facility) return 'denied'
    return facility.requestPermission()
  }

  function show(title: string, body: string, icon: string = DEFAULT_ICON): void {
    const facility = platform()
    if (!facility || facility.permission !== 'granted') return
    new facility(title, { body, icon })
  }

  function startDailyReminder(): void {
    if (timer !== null) return
    let lastHour = -1
    timer = setInterval(() => {
      const step = reminderStep(lastHour, new Date(now()).getHours())
      lastHour = step.lastHour
      if (step.show) show(REMINDER_TITLE, REMINDER_TEXT)
    }, REMINDER_CHECK_MS)
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      if (timer !== null) clearInterval(timer)
      timer = null
    })
  }

  return { requestPermission, show, startDailyReminder }
}
