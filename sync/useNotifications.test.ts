// Desktop notifications through the platform facility (a stand-in here: the test runner has none).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { setClock } from '../app/clock'
import { createToast } from '../app/toast'
import { useShellNotifications } from '../app/startupHooks'
import { REMINDER_TEXT, REMINDER_TITLE, reminderStep, useNotifications } from './useNotifications'

interface Shown {
  title: string
  body?: string
  icon?: string
}

let shown: Shown[]
let permission: NotificationPermission

class PlatformNotification {
  static get permission(): NotificationPermission {
    return permission
  }
  static async requestPermission(): Promise<NotificationPermission> {
    return permission
  }
  constructor(title: string, options: NotificationOptions = {}) {
    shown.push({ title, body: options.body, icon: options.icon })
  }
}

beforeEach(() => {
  shown = []
  permission = 'granted'
  vi.stubGlobal('Notification', PlatformNotification)
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
  setClock(null)
})

describe('notifications', () => {
  it('show only with permission, with the default icon unless given one', async () => {
    const notes = useNotifications()
    expect(await notes.requestPermission()).toBe('granted')
    notes.show('Success', 'Deck saved')
    notes.show('Notice', 'Custom', '/icons/other.png')
    permission = 'denied'
    notes.show('Error', 'dropped')
    expect(shown).toEqual([
      { title: 'Success', body: 'Deck saved', icon: '/icons/icon.png' },
      { title: 'Notice', body: 'Custom', icon: '/icons/other.png' },
    ])
  })

  it('without a platform facility, permission reads "denied" and nothing is shown', async () => {
    vi.stubGlobal('Notification', undefined)
    const notes = useNotifications()
    expect(await notes.requestPermission()).toBe('denied')
    notes.show('Notice', 'x')
    expect(shown).toEqual([])
  })

  it("the shell's toast becomes a desktop notification", () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const notes = useShellNotifications()
    createToast((title, body) => notes.show(title, body))('Careful', 'warning')
    expect(shown).toEqual([{ title: 'Notice', body: 'Careful', icon: '/icons/icon.png' }])
  })
})

describe('daily reminder', () => {
  it.each([
    { last: -1, hour: 19, next: -1, show: false },
    { last: -1, hour: 20, next: 20, show: true },
    { last: 20, hour: 20, next: 20, show: false },
    { last: 20, hour: 23, next: 20, show: false },
    { last: 20, hour: 0, next: -1, show: false },
  ])('at hour $hour after $last: shows $show', ({ last, hour, next, show }) => {
    expect(reminderStep(last, hour)).toEqual({ lastHour: next, show })
  })

  it('fires once in the evening hour, again only after midnight, and stops with its scope', () => {
    vi.useFakeTimers()
    let clock = new Date(2026, 11, 15, 19, 59, 30).getTime()
    setClock(() => clock)
    const scope = effectScope()
    scope.run(() => useNotifications().startDailyReminder())
    const minutes = (n: number) => {
      for (let i = 0; i < n; i++) {
        clock += 60_000
        vi.advanceTimersByTime(60_000)
      }
    }
    minutes(1) // 20:00:30
    expect(shown).toEqual([{ title: REMINDER_TITLE, body: REMINDER_TEXT, icon: '/icons/icon.png' }])
    minutes(59 + 3 * 60) // through 23:59
    expect(shown).toHaveLength(1)
    minutes(20 * 60 + 1) // past midnight and into the next evening, 20:00:30
    expect(shown).toHaveLength(2)
    scope.stop()
    minutes(24 * 60)
    expect(shown).toHaveLength(2)
  })
})
