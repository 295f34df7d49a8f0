// The one funnel for short user messages: every toast becomes a desktop notification (shown
// only with permission) and a console line. There is no in-window toast.
import { inject, type InjectionKey } from 'vue'

export type ToastKind = 'info' | 'success' | 'error'

/** Pages may pass other kinds; anything but "success"/"error" is shown as a notice. */
export type ToastFn = (message: string, kind?: ToastKind | (string & {})) => void

export const TOAST_KEY = 'toast' as unknown as InjectionKey<ToastFn>

export function toastTitle(kind: string): 'Error' | 'Success' | 'Notice' {
  if (kind === 'error') return 'Error'
  if (kind === 'success') return 'Success'
  return 'Notice'
}

export function createToast(show: (title: string, body: string) => void): ToastFn {
  return (message, kind = 'info') => {
    try {
      show(toastTitle(kind), message)
    } catch (err) {
      console.warn('[Toast] Notification failed:', err)
    }
    if (kind === 'error') console.error(`[Toast] ${message}`)
    else console.log(`[Toast] ${message}`)
  }
}

/** The root-provided toast; logs only when used outside the app (e.g. in a bare component test). */
export function useToast(): ToastFn {
  return inject(TOAST_KEY, createToast(() => {}), false)
}
