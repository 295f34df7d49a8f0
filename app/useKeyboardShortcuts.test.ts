import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useKeyboardShortcuts } from './useKeyboardShortcuts'

function press(key: string, mods: { ctrl?: boolean; shift?: boolean } = {}, target: EventTarget = window): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key,
    ctrlKey: mods.ctrl ?? false,
    shiftKey: mods.shift ?? false,
    bubbles: true,
    cancelable: true,
  })
  target.dispatchEvent(event)
  return event
}

describe('keyboard dispatch', () => {
  const registry = useKeyboardShortcuts()
  const global1 = vi.fn()
  const pageF = vi.fn()
  const page1 = vi.fn()
  const pageShiftS = vi.fn()
  const later1 = vi.fn()

  beforeEach(() => {
    for (const fn of [global1, pageF, page1, pageShiftS, later1]) fn.mockClear()
    registry.mount()
    registry.registerShortcut({ key: '1', ctrl: true, scope: 'global', handler: global1 })
    registry.registerShortcut({ key: 'f', scope: 'study', handler: pageF })
    registry.registerShortcut({ key: '1', scope: 'study', handler: page1 })
    registry.registerShortcut({ key: 's', shift: true, scope: 'study', handler: pageShiftS })
    registry.registerShortcut({ key: '1', scope: 'qbank', handler: later1 })
  })

  afterEach(() => registry.unmount())

  it.each([
    { name: 'Control+1 takes the Control record, never the plain one', key: '1', mods: { ctrl: true }, hit: global1 },
    { name: 'plain 1 takes the first plain record only', key: '1', mods: {}, hit: page1 },
    { name: 'Shift+F reaches a record for "f"', key: 'F', mods: { shift: true }, hit: pageF },
    { name: 'Shift+S reaches a record that wants Shift', key: 'S', mods: { shift: true }, hit: pageShiftS },
    { name: 'S without Shift misses a record that wants Shift', key: 's', mods: {}, hit: null },
    { name: 'Control+F misses a record without Control', key: 'f', mods: { ctrl: true }, hit: null },
  ])('$name', ({ key, mods, hit }) => {
    const event = press(key, mods)
    const all = [global1, pageF, page1, pageShiftS, later1]
    for (const fn of all) {
      if (fn === hit) expect(fn).toHaveBeenCalledExactlyOnceWith(event)
      else expect(fn).not.toHaveBeenCalled()
    }
    expect(event.defaultPrevented).toBe(hit !== null)
  })

  it.each(['input', 'textarea', 'select'])('ignores keys typed into a %s', (tag) => {
    const field = document.createElement(tag)
    document.body.appendChild(field)
    try {
      const event = press('1', { ctrl: true }, field)
      press('f', {}, field)
      expect(global1).not.toHaveBeenCalled()
      expect(pageF).not.toHaveBeenCalled()
      expect(event.defaultPrevented).toBe(false)
    } finally {
      field.remove()
    }
  })

  it('removes one scope and keeps the order of the rest', () => {
    registry.unregisterScope('study')
    press('1')
    expect(later1).toHaveBeenCalledTimes(1)
    expect(page1).not.toHaveBeenCalled()
    press('1', { ctrl: true })
    expect(global1).toHaveBeenCalledTimes(1)
  })

  it('unmount removes the listener and empties the list', () => {
    registry.unmount()
    press('1', { ctrl: true })
    registry.mount()
    press('1', { ctrl: true })
    expect(global1).not.toHaveBeenCalled()
  })
})

describe('global shortcuts', () => {
  it('Control+1/2/3/comma navigate outside fields only', async () => {
    const page = defineComponent({ render: () => null })
    const router = createRouter({
      history: createMemoryHistory(),
      routes: ['/leaderboard', '/dashboard', '/pulse', '/qbank', '/settings'].map((path) => ({ path, component: page })),
    })
    await router.push('/leaderboard')
    const registry = useKeyboardShortcuts({ router })
    registry.mount()
    registry.registerGlobalShortcuts()
    const push = vi.spyOn(router, 'push')
    try {
      const field = document.createElement('input')
      document.body.appendChild(field)
      press('1', { ctrl: true }, field)
      field.remove()
      expect(push).not.toHaveBeenCalled()

      for (const [key, path] of [
        ['1', '/dashboard'],
        ['2', '/pulse'],
        ['3', '/qbank'],
        [',', '/settings'],
      ] as const) {
        expect(router.currentRoute.value.path).not.toBe(path)
        press(key, { ctrl: true })
        await vi.waitFor(() => expect(router.currentRoute.value.path).toBe(path))
      }

      press('1')
      expect(push).toHaveBeenCalledTimes(4)
    } finally {
      registry.unmount()
    }
  })
})
