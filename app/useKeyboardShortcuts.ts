// One ordered shortcut list for the whole page. The shell registers its global shortcuts
// first, so they win over any page shortcut with the same key and modifiers.
import { getCurrentInstance } from 'vue'
import { useRouter, type Router } from 'vue-router'

export interface Shortcut {
  /** Key text as KeyboardEvent.key reports it; compared without regard to case. */
  key: string
  ctrl?: boolean
  shift?: boolean
  /** "global" for the shell's own; pages use their own scope name. */
  scope: string
  handler: (event: KeyboardEvent) => void
}

export interface KeyLike {
  key: string
  ctrlKey: boolean
  shiftKey: boolean
}

const shortcuts: Shortcut[] = []
let listener: ((event: KeyboardEvent) => void) | null = null

/** Typing into a field is never taken as a shortcut. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const tag = (target as { tagName?: unknown } | null)?.tagName
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT'
}

/**
 * First record matching the key press. A record without `ctrl` refuses Control; a record
 * without `shift` still accepts Shift (so Shift+F reaches "f").
 */
export function findShortcut<S extends Pick<Shortcut, 'key' | 'ctrl' | 'shift'>>(
  list: readonly S[],
  event: KeyLike,
): S | undefined {
  const key = event.key.toLowerCase()
  return list.find(
    (s) =>
      s.key.toLowerCase() === key &&
      (s.ctrl ? event.ctrlKey : !event.ctrlKey) &&
      (!s.shift || event.shiftKey),
  )
}

function onKeyDown(event: KeyboardEvent): void {
  if (isTypingTarget(event.target)) return
  const match = findShortcut(shortcuts, event)
  if (!match) return
  match.handler(event)
  event.preventDefault()
  event.stopPropagation()
}

export interface KeyboardShortcutsOptions {
  /** Router for the global shortcuts; defaults to the one installed in the calling component's app. */
  router?: Router
}

export function useKeyboardShortcuts(options: KeyboardShortcutsOptions = {}) {
  const router = options.router ?? (getCurrentInstance() ? useRouter() : undefined)

  function go(path: string): () => void {
    return () => {
      if (!router) {
        console.warn('[Shortcuts] No router for', path)
        return
      }
      void router.push(path)
    }
  }

  function registerShortcut(shortcut: Shortcut): void {
    shortcuts.push(shortcut)
  }

  function registerGlobalShortcuts(): void {
    registerShortcut({ key: '1', ctrl: true, scope: 'global', handler: go('/dashboard') })
    registerShortcut({ key: '2', ctrl: true, scope: 'global', handler: go('/pulse') })
    registerShortcut({ key: '3', ctrl: true, scope: 'global', handler: go('/qbank') })
    registerShortcut({ key: ',', ctrl: true, scope: 'global', handler: go('/settings') })
  }

  function unregisterScope(scope: string): void {
    for (let i = shortcuts.length - 1; i >= 0; i--) {
      if (shortcuts[i].scope === scope) shortcuts.splice(i, 1)
    }
  }

  function unregisterAll(): void {
    shortcuts.length = 0
  }

  function mount(): void {
    if (listener) return
    listener = onKeyDown
    window.addEventListener('keydown', listener)
  }

  function unmount(): void {
    if (listener) window.removeEventListener('keydown', listener)
    listener = null
    unregisterAll()
  }

  return { registerGlobalShortcuts, registerShortcut, unregisterScope, unregisterAll, mount, unmount }
}
