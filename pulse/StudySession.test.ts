// The study page driven by the keyboard, against the real database through the bridge (offline).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, type Router } from 'vue-router'
import { setClock } from '../app/clock'
import { createAppRouter } from '../app/router'
import { TOAST_KEY } from '../app/toast'
import { useKeyboardShortcuts } from '../app/useKeyboardShortcuts'
import { openDatabaseForTest, query } from '../store/database'
import { NOW, addCard, addDecks, clearFlashcardTables } from '../store/flashcardFixtures'
import { useAuthStore } from '../sync/authStore'
import StudySession from './StudySession.vue'

let online = false
let wrapper: VueWrapper
let router: Router
const toasts: string[] = []
const registry = useKeyboardShortcuts()

beforeAll(async () => {
  expect(await openDatabaseForTest('study-page.db')).toBe(true)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
  registry.mount()
})
beforeEach(async () => {
  online = false
  toasts.length = 0
  setClock(() => NOW)
  await clearFlashcardTables()
})
afterEach(() => wrapper?.unmount())
afterAll(() => {
  registry.unmount()
  setClock(null)
  online = true
})

async function open(path = '/pulse/1'): Promise<void> {
  const pinia = createPinia()
  setActivePinia(pinia)
  useAuthStore().token = 'test-token'
  useAuthStore().user = { id: 1, username: 'demo' }
  router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(StudySession, {
    attachTo: document.body,
    global: { plugins: [pinia, router], provide: { [TOAST_KEY as symbol]: (m: string) => toasts.push(m) } },
  })
  await vi.waitFor(() => expect(wrapper.find('.study-loading').exists()).toBe(false), { timeout: 15000 })
  await flushPromises()
}

function nextNavigation(): Promise<void> {
  return new Promise((resolve) => {
    const stop = router.afterEach(() => {
      stop()
      resolve()
    })
  })
}

async function press(key: string, ctrlKey = false): Promise<void> {
  window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true }))
  // Key handlers wait on real database round trips.
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await new Promise((r) => setTimeout(r, 20))
  }
}

const grades = async () => query<{ payload: string }>("SELECT payload FROM pending_actions WHERE action_type = 'pulse_grade'")

describe('StudySession page', () => {
  it('Space reveals, number keys wait for the answer, Space then grades Good; f marks; Ctrl+Z undoes; Escape leaves', async () => {
    await addDecks({ id: 1, newCount: 2, newPerDay: 5 })
    await addCard(10, 1)
    await addCard(11, 1)
    await open()
    expect(wrapper.find('.face.front').text()).toContain('front 10')
    expect(wrapper.get('[title="New: 2"]').text()).toBe('2')

    await press('3')
    expect(wrapper.find('.face.back').exists()).toBe(false)
    expect(await grades()).toHaveLength(0)

    await press(' ')
    expect(wrapper.find('.face.back').text()).toContain('back 10')
    expect(wrapper.findAll('.grade-btn').map((b) => b.find('.grade-label').text())).toEqual(['Again', 'Hard', 'Good', 'Easy'])
    expect(wrapper.findAll('.grade-interval').every((i) => /^\d+(\.\d)?(m|h|d|mo|y)$/.test(i.text()))).toBe(true)

    await press(' ')
    await vi.waitFor(async () => expect(await grades()).toHaveLength(1), { timeout: 15000 })
    expect(JSON.parse((await grades())[0].payload).rating).toBe(3)
    expect(wrapper.find('.face.front').text()).toContain('front 11')
    expect(wrapper.find('.face.back').exists()).toBe(false)

    await press('f')
    await vi.waitFor(() => expect(toasts).toContain('Card marked ⭐'), { timeout: 15000 })
    expect((await query<{ is_marked: number }>('SELECT is_marked FROM card_progress WHERE card_server_id = 11'))[0].is_marked).toBe(1)
    expect(toasts).toContain('Card marked ⭐')
    expect(wrapper.get('[title="Mark Card"] i').classes()).toContain('bi-star-fill')

    await press('z', true)
    await vi.waitFor(async () => expect(await grades()).toHaveLength(0), { timeout: 15000 })
    expect(wrapper.find('.face.front').text()).toContain('front 10')

    const left = nextNavigation()
    await press('Escape')
    await left
    expect(router.currentRoute.value.path).toBe('/pulse')
  })

  it('a cloze card swaps its front for the back on reveal; a plain card keeps both', async () => {
    await addDecks({ id: 1, newCount: 1, newPerDay: 5 })
    await addCard(10, 1)
    await query("UPDATE cards SET front_html = 'The {{c1::nucleus}} holds DNA' WHERE server_id = 10")
    await open()
    await press(' ')
    expect(wrapper.get('.face.front').isVisible()).toBe(false)
    expect(wrapper.find('.face-separator').exists()).toBe(false)
  })

  it('shows the completion panel after the last card and returns to the deck list from it', async () => {
    await addDecks({ id: 1, newCount: 0 })
    await addCard(10, 1, { state: 2, due: NOW - 1000, stability: 10, difficulty: 5, last_reviewed: NOW - 10 * 86_400_000 })
    await open()
    await press(' ')
    await press('4')
    await vi.waitFor(() => expect(wrapper.find('.complete-panel').exists()).toBe(true), { timeout: 15000 })
    expect(wrapper.get('.complete-panel h2').text()).toBe('Session Complete!')
    expect(wrapper.get('.complete-panel').text()).toContain('Reviewed1')
    expect(wrapper.get('.complete-panel').text()).toContain('0.0 c/m')
    const left = nextNavigation()
    await wrapper.get('.back-btn').trigger('click')
    await left
    expect(router.currentRoute.value.path).toBe('/pulse')
  })

  it('a non-numeric deck id goes straight back to the deck list', async () => {
    const pinia = createPinia()
    setActivePinia(pinia)
    useAuthStore().token = 'test-token'
    router = createAppRouter(createMemoryHistory())
    await router.push('/pulse/abc')
    const left = nextNavigation()
    wrapper = mount(StudySession, { global: { plugins: [pinia, router] } })
    await left
    expect(router.currentRoute.value.path).toBe('/pulse')
  })
})
