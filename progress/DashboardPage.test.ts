import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, type Router } from 'vue-router'
import { setClock } from '../app/clock'
import { createAppRouter } from '../app/router'
import { setAppCache } from '../store/appCache'
import { run } from '../store/database'
import { LOCAL_MIDNIGHT, TEST_TZ, fixClock, openTestDatabase, wipeTables } from '../store/qbankTestKit'
import { useAuthStore } from '../sync/authStore'
import { useServiceBaseUrl } from '../sync/testService'
import { ownServiceAvailable, startOwnService } from '../sync/syncTestKit'
import { useApi } from '../sync/useApi'
import { useDashboardStore } from './dashboardStore'
import DashboardPage from './DashboardPage.vue'

const zone = process.env.TZ
process.env.TZ = TEST_TZ

// Cached as the last sync left it; the page opens offline on it.
const PAYLOAD = {
  latest_desktop_version: '18.23.0',
  active_seasons: [{ name: 'Monsoon Hive', end_date: '2026-06-30' }],
  pulse: { new_due: 2, learn_due: 1, review_due: 0, reviews_today: 4, streak: 9, streak_freezes: 2, retention_rate: 91 },
  qbank: { answers_today: 5, arena_target: 200, accuracy: 72, graveyard_count: 6, streak: 3, longest_streak: 11 },
  qbank_pace: { total_hours: 4.5, avg_seconds_per_question: 41 },
  bleeding_chapters: [{ id: 3, name: 'Cell Division', subject_name: 'Biology', graveyard_count: 6 }],
  charts: { heatmap_data: { '2026-03-10': 15 } },
}

describe('DashboardPage', () => {
  let wrapper: VueWrapper | null = null
  let router: Router

  beforeAll(() => openTestDatabase('dashboard-page'))
  beforeEach(async () => {
    setActivePinia(createPinia())
    fixClock()
    await wipeTables()
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false })
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    Reflect.deleteProperty(navigator, 'onLine')
  })
  afterAll(() => {
    setClock(null)
    process.env.TZ = zone
  })

  it('renders offline from the cached payload with the local figures', async () => {
    await setAppCache('main', PAYLOAD)
    const rows = Array.from({ length: 6 }, (_, i) => [i + 1, LOCAL_MIDNIGHT + 1000])
    await run(`INSERT INTO revlog (card_server_id, deck_server_id, grade, reviewed_at) VALUES ${rows.map(() => '(?, 1, 3, ?)').join(', ')}`, rows.flat())

    const auth = useAuthStore()
    auth.token = 'session-token'
    auth.user = { id: 7, username: 'dori', nickname: 'Queen Bee' }
    router = createAppRouter(createMemoryHistory())
    await router.push('/dashboard')

    // No service reachable: the analytics requests fail the way they do without a network.
    await useServiceBaseUrl('http://127.0.0.1:9', async () => {
      wrapper = mount(DashboardPage, { global: { plugins: [router] }, attachTo: document.body })
      await vi.waitFor(() => expect(wrapper!.find('[data-date="2026-03-10"]').attributes('title')).toBe('15 cards on Mar 10, 2026'), { timeout: 10_000 })
      await vi.waitFor(() => expect(wrapper!.findAll('.pod-value')[1].text()).toBe('6'), { timeout: 10_000 })
      await flushPromises()
    })
    const page = wrapper!
    const text = page.text()

    expect(page.get('.update-banner strong').text()).toBe('Update v18.23.0 Available')
    expect(text).toContain(
      'You are currently on v18.22.242. Download the latest installer for DozuzoDori to ensure full sync parity.',
    )
    expect(page.get('.banner-button').text()).toBe('GET UPDATE')
    expect(page.get('h1').text()).toBe('Welcome back, Queen Bee')
    expect(page.get('.season').text()).toBe('Monsoon Hive')
    expect(page.get('.offline-badge').text()).toBe('Offline Mode')

    const pods = () => page.findAll('.stat-pod').map((p) => [p.get('.pod-label').text(), p.get('.pod-value').text(), p.find('.pod-subtitle').exists() ? p.get('.pod-subtitle').text() : ''])
    // Six local reviews beat the cached four; no decks locally, so the cached due counts stay.
    expect(pods()).toEqual([
      ['Current Streak', '9 days', ''],
      ['Reviews Today', '6', 'Goal: 9'],
      ['Rizad Retention', '91%', ''],
      ['Streak Freezes', '2', '2 FREEZE'],
    ])
    expect(page.get('.heatmap-card h2').text()).toBe('365-Day Rizad Activity')
    expect(page.find('[data-date="2026-03-11"]').attributes('title')).toBeUndefined()
    expect(page.findAll('.progress-ring .arc')).toHaveLength(2) // the review segment has no maximum
    expect(page.find('.advanced-analytics').exists()).toBe(false)

    await page.findAll('.engine-toggle button')[1].trigger('click')
    expect(pods()).toEqual([
      ['QBank Streak', '3 days', 'Peak: 11d'],
      ['Answers Today', '5', 'Target: 200'],
      ['Precision', '72%', 'Overall Efficiency'],
      ['Amber Count', '6', 'Graveyard'],
      ['Grind Time', '4.5h', 'All-time Grind'],
      ['Answer Speed', '41s', 'Avg per Question'],
    ])
    expect(page.get('.heatmap-card h2').text()).toBe('365-Day Swarm Heatmap')
    const row = page.get('.vulnerability')
    expect(row.text()).toContain('Cell Division')
    expect(row.text()).toContain('6STUNG QS')
    expect(row.get('a.recover').attributes('href')).toBe('/qbank/amber/3')
    expect(page.text()).toContain('Goal: 200 Qs')

    await page.get('.start-button').trigger('click')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/qbank'))
  })

  it('shows no update banner and an empty list of vulnerabilities with nothing cached', async () => {
    useAuthStore().user = { id: 7, username: 'dori' }
    router = createAppRouter(createMemoryHistory())
    await useServiceBaseUrl('http://127.0.0.1:9', async () => {
      wrapper = mount(DashboardPage, { global: { plugins: [router] } })
      await vi.waitFor(() => expect(wrapper!.findAll('.pod-value')[0]?.text()).toBe('0 days'), { timeout: 10_000 })
      await flushPromises()
    })
    const page = wrapper!
    expect(page.find('.update-banner').exists()).toBe(false)
    expect(page.get('h1').text()).toBe('Welcome back, dori')
    expect(page.text()).toContain('Goal: 0')
    expect(page.findAll('.progress-ring .arc')).toHaveLength(0)
    await page.findAll('.engine-toggle button')[1].trigger('click')
    expect(page.text()).toContain('No vulnerabilities detected. Dori integrity at 100%.')
  })

  // A private service: other test files sign the shared demo student in and out.
  it.skipIf(!ownServiceAvailable())('online: syncs, then shows the service figures and the flashcard analytics', { timeout: 90_000 }, async () => {
    Reflect.deleteProperty(navigator, 'onLine')
    setClock(null)
    const service = await startOwnService()
    onTestFinished(() => service.stop())
    const account = service.student
    expect(await useAuthStore().login(account.username, account.password)).toBe(true)
    const served = await useApi().get<{ pulse: { streak: number; retention_rate: number } }>('/api/mobile/dashboard/')
    router = createAppRouter(createMemoryHistory())
    await router.push('/dashboard')
    wrapper = mount(DashboardPage, { global: { plugins: [router] } })

    const store = useDashboardStore()
    await vi.waitFor(() => expect(store.hiveRefreshTrigger).toBeGreaterThan(0), { timeout: 15_000 })
    await vi.waitFor(() => expect(wrapper!.find('.advanced-analytics').exists()).toBe(true), { timeout: 15_000 })
    const page = wrapper!
    expect(page.find('.offline-badge').exists()).toBe(false)
    expect(page.findAll('.pod-value')[0].text()).toBe(`${served!.pulse.streak} days`)
    expect(page.findAll('.pod-value')[2].text()).toBe(`${served!.pulse.retention_rate}%`)
    const titles = page.findAll('.advanced-analytics h3').map((h) => h.text())
    expect(titles).toEqual(expect.arrayContaining(['7-Day Forecast', 'Card Maturity Breakdown', 'Time Intelligence', 'State Distribution', 'Memory Stability', 'Yearly Activity Heatmap', 'Review Activity']))
    expect(page.findAll('.range-buttons button').map((b) => b.text())).toEqual(['24H', '7D', '30D', '90D', '6M', '1Y'])
  })
})
