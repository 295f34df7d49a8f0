// The deck library over the real database through the bridge, offline; stasis against the real
// study service when it is built.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, type Router } from 'vue-router'
import { setClock } from '../app/clock'
import { createAppRouter } from '../app/router'
import { TOAST_KEY } from '../app/toast'
import { openDatabaseForTest, query, run } from '../store/database'
import { NOW, addCard, addCards, addDecks, clearFlashcardTables } from '../store/flashcardFixtures'
import { useDashboardStore } from '../progress/dashboardStore'
import { useAuthStore } from '../sync/authStore'
import { endpoints } from '../sync/endpoints'
import { demoAccount, serviceAvailable } from '../sync/testService'
import { useApi } from '../sync/useApi'
import DeckListPage from './DeckListPage.vue'

let online = false
let wrapper: VueWrapper
let router: Router
const toasts: string[] = []

beforeAll(async () => {
  expect(await openDatabaseForTest('deck-list-page.db')).toBe(true)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
})
beforeEach(async () => {
  online = false
  toasts.length = 0
  localStorage.clear()
  setClock(() => NOW)
  await clearFlashcardTables()
})
afterEach(() => wrapper?.unmount())
afterAll(() => {
  setClock(null)
  online = true
})

async function open(): Promise<void> {
  const pinia = createPinia()
  setActivePinia(pinia)
  useAuthStore().token = 'test-token'
  router = createAppRouter(createMemoryHistory())
  await router.push('/pulse')
  wrapper = mount(DeckListPage, {
    attachTo: document.body,
    global: { plugins: [pinia, router], provide: { [TOAST_KEY as symbol]: (m: string) => toasts.push(m) } },
  })
  await vi.waitFor(() => expect(wrapper.find('.shimmer-list').exists()).toBe(false), { timeout: 15000 })
  await flushPromises()
}

const names = () => wrapper.findAll('.deck-row .deck-name').map((n) => n.text())

describe('DeckListPage', () => {
  it('shows the tree with live counts, expands decks with something due on the first visit and remembers it', async () => {
    await addDecks(
      { id: 1, title: '🧬 Biology', newPerDay: 10 },
      { id: 2, title: 'Biology::Cells', parent: 1, newPerDay: 10 },
      { id: 3, title: 'Chemistry', newPerDay: 10 },
      { id: 4, title: 'Physics', newPerDay: 10 },
      { id: 5, title: 'Hidden', newPerDay: 10 },
    )
    await addCards(10, 2, 1)
    await addCards(20, 3, 2)
    await addCard(30, 3)
    await addCard(50, 5)
    await run('UPDATE deck_settings SET is_hidden = 1 WHERE deck_server_id = 5')
    await open()
    await vi.waitFor(() => expect(localStorage.getItem('pulse_expanded_decks')).not.toBeNull(), { timeout: 15000 })
    await flushPromises()

    expect(wrapper.get('.summary').text()).toBe('6 cards due across 4 active decks')
    expect(names()).toEqual(['Biology', 'Biology::Cells', 'Chemistry', 'Physics'])
    expect(wrapper.findAll('.deck-row .deck-icon')[0].text()).toBe('🧬')
    expect(JSON.parse(localStorage.getItem('pulse_expanded_decks') ?? 'null')).toEqual([1, 3])
    const bio = wrapper.get('[data-deck="1"]')
    expect(bio.findAll('.count').map((c) => c.text())).toEqual(['New5', 'Learn0', 'Due0'])

    await bio.get('.expander').trigger('click')
    expect(names()).toEqual(['Biology', 'Chemistry', 'Physics'])
    expect(JSON.parse(localStorage.getItem('pulse_expanded_decks') ?? 'null')).toEqual([3])
  })

  it('a deck with nothing due says so instead of opening a session; one with cards opens it', async () => {
    await addDecks({ id: 1, title: 'Empty' }, { id: 2, title: 'Full', newPerDay: 5 })
    await addCard(20, 2)
    await open()
    await wrapper.get('[data-deck="1"]').trigger('click')
    expect(toasts).toContain('No cards due for this deck!')
    expect(wrapper.get('[data-deck="1"] .study-btn').attributes('disabled')).toBeDefined()
    await wrapper.get('[data-deck="2"] .study-btn').trigger('click')
    // The study page module loads on first use.
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/pulse/2'), { timeout: 20000 })
  })

  it('sorts top-level decks by the chosen mode and keeps the choice', async () => {
    await addDecks({ id: 1, title: 'Alpha' }, { id: 2, title: 'Beta', newPerDay: 5 })
    await addCard(20, 2)
    await open()
    expect(names()).toEqual(['Beta', 'Alpha'])
    await wrapper.get('.sort-btn').trigger('click')
    await wrapper.findAll('.sort-menu button')[1].trigger('click')
    expect(wrapper.get('.sort-btn').text()).toBe('Sort: Alphabetical')
    expect(names()).toEqual(['Alpha', 'Beta'])
    expect(localStorage.getItem('desktop_deck_sort')).toBe('alpha')
  })

  it.runIf(serviceAvailable()).each([
    { name: 'with a settings row, which keeps the hidden flag', settingsRow: true, flag: [{ is_hidden: 1 }] },
    { name: 'without a settings row, which gets no flag', settingsRow: false, flag: [] },
  ])('a deck put into stasis on the study service leaves the list at once and stays out of it: $name', async ({ settingsRow, flag }) => {
    // Signed requests carry the real time.
    setClock(null)
    setActivePinia(createPinia())
    const account = demoAccount(false)
    expect(await useAuthStore().login(account.username, account.password)).toBe(true)
    const api = useApi()
    // The first deck: the hibernaculum page test hides and wakes the last one.
    const [deck] = (await api.get<{ decks: Array<{ id: number; title: string }> }>(endpoints.decks))!.decks
    await addDecks({ id: deck.id, title: deck.title, newPerDay: settingsRow ? 5 : undefined }, { id: 900001, title: 'Zeta', newPerDay: 5 })
    await addCard(20, deck.id)
    await addCard(21, 900001)
    const token = useAuthStore().token
    await open()
    // The page mount made a fresh store; the session goes with it.
    useAuthStore().token = token
    try {
      await wrapper.get(`[data-deck="${deck.id}"] [title="Settings"]`).trigger('click')
      // The dialog is teleported to the document body.
      const suspend = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Suspend')
      await vi.waitFor(() => expect(suspend()).toBeDefined(), { timeout: 15000 })
      suspend()!.click()
      await vi.waitFor(() => expect(toasts).toContain(`"${deck.title}" suspended to The Hibernaculum`), { timeout: 15000 })
      await vi.waitFor(() => expect(wrapper.find(`[data-deck="${deck.id}"]`).exists()).toBe(false), { timeout: 5000 })
      expect(names()).toEqual(['Zeta'])
      await vi.waitFor(async () => expect(await query('SELECT is_hidden FROM deck_settings WHERE deck_server_id = ?', [deck.id])).toEqual(flag))

      // A finished sync refreshes the list from the local database (Zeta got a card); the deck stays out.
      await addCard(22, 900001)
      useDashboardStore().triggerHiveRefresh()
      await vi.waitFor(() => expect(wrapper.get('[data-deck="900001"] .count.new').text()).toBe('New2'), { timeout: 5000 })
      expect(names()).toEqual(['Zeta'])
    } finally {
      await api.post(endpoints.toggleDeckSuspension, { deck_id: deck.id, is_hidden: false })
    }
  })

  it('with no deck anywhere shows the empty page with RETRY', async () => {
    await open()
    expect(wrapper.get('.empty').text()).toContain('Your Rizad decks will appear here')
    expect(wrapper.get('.retry').text()).toBe('RETRY')
  })
})
