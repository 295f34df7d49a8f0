// The hibernaculum over the real database and, when built, the real local study service.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '../app/router'
import { TOAST_KEY } from '../app/toast'
import { getAppCache, setAppCache } from '../store/appCache'
import { openDatabaseForTest, query, run } from '../store/database'
import { clearFlashcardTables } from '../store/flashcardFixtures'
import { useAuthStore } from '../sync/authStore'
import { endpoints } from '../sync/endpoints'
import { demoAccount, serviceAvailable } from '../sync/testService'
import { useApi } from '../sync/useApi'
import HibernaculumPage from './HibernaculumPage.vue'

let online = true
let wrapper: VueWrapper
const toasts: string[] = []

beforeAll(async () => {
  expect(await openDatabaseForTest('hibernaculum-page.db')).toBe(true)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => online })
})
beforeEach(async () => {
  toasts.length = 0
  setActivePinia(createPinia())
  await clearFlashcardTables()
  await run('DELETE FROM dashboard_cache')
})
afterEach(() => wrapper?.unmount())
afterAll(() => {
  online = true
})

async function open(path = '/hibernaculum'): Promise<void> {
  const router = createAppRouter(createMemoryHistory())
  if (!useAuthStore().token) useAuthStore().token = 'test-token'
  await router.push(path)
  wrapper = mount(HibernaculumPage, {
    global: { plugins: [router], provide: { [TOAST_KEY as symbol]: (m: string) => toasts.push(m) } },
  })
}

describe('HibernaculumPage', () => {
  it('shows the cached record at once, opens the question-bank tab from the query and counts every kind', async () => {
    online = false
    await setAppCache('hibernaculum_cache', {
      suspended_decks: [{ id: 1, title: 'Old deck', total_cards: 12 }],
      suspended_qbanks: [{ id: 2, name: 'Bank', total_questions: 40 }],
      suspended_subjects: [{ id: 3, name: 'Optics', bank_name: 'Bank', total_questions: 9 }],
      suspended_chapters: [{ id: 4, name: 'Lenses', subject_name: 'Optics', bank_name: 'Bank', total_questions: 5 }],
    })
    await open('/hibernaculum?tab=qbank')
    await vi.waitFor(() => expect(wrapper.find('.item').exists()).toBe(true), { timeout: 15000 })
    expect(wrapper.get('.stasis-count').text()).toBe('4 In Cryogenic Stasis')
    expect(wrapper.findAll('.tabs button').map((b) => b.text())).toEqual(['Decks (1)', 'QBanks & Chapters (3)'])
    expect(wrapper.findAll('.item p').map((p) => p.text())).toEqual([
      'Master QBank • 40 questions',
      'Bank • 9 questions',
      'Optics (Bank) • 5 MCQs',
    ])
    await wrapper.findAll('.tabs button')[0].trigger('click')
    expect(wrapper.get('.item p').text()).toBe('12 cards in cryogenic stasis')
  })

  it('with no network and no cache ends on the empty texts', async () => {
    online = false
    await open()
    await vi.waitFor(() => expect(wrapper.find('.empty').exists()).toBe(true), { timeout: 15000 })
    expect(wrapper.get('.empty').text()).toContain('No Decks In Stasis')
  })

  it.runIf(serviceAvailable())('wakes a deck the service holds hidden and clears its local flag', async () => {
    online = true
    const account = demoAccount(false)
    expect(await useAuthStore().login(account.username, account.password)).toBe(true)
    const api = useApi()
    const decks = (await api.get<{ decks: Array<{ id: number; title: string }> }>(endpoints.decks))!.decks
    const deck = decks[decks.length - 1]
    await api.post(endpoints.toggleDeckSuspension, { deck_id: deck.id, is_hidden: true })
    await run('INSERT INTO deck_settings (deck_server_id, new_cards_per_day, max_reviews_per_day, is_hidden) VALUES (?, 20, 9999, 1)', [deck.id])

    await open()
    const item = () => wrapper.find(`[data-deck="${deck.id}"]`)
    await vi.waitFor(() => expect(item().exists()).toBe(true), { timeout: 15000 })
    await item().get('button.wake').trigger('click')
    await vi.waitFor(() => expect(toasts).toContain('Deck awakened to Rizad!'), { timeout: 15000 })
    expect(item().exists()).toBe(false)
    expect((await query<{ is_hidden: number }>('SELECT is_hidden FROM deck_settings WHERE deck_server_id = ?', [deck.id]))[0].is_hidden).toBe(0)
    const cached = await getAppCache<{ suspended_decks: Array<{ id: number }> }>('hibernaculum_cache')
    expect(cached?.suspended_decks.some((d) => d.id === deck.id)).toBe(false)
  })
})
