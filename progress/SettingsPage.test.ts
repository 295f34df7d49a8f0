import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { TOAST_KEY } from '../app/toast'
import { openDatabaseForTest, query, run } from '../store/database'
import { hydrateCard, useFsrs } from '../pulse/useFsrs'
import { useAuthStore, type AuthUser } from '../sync/authStore'
import { endpoints } from '../sync/endpoints'
import { startTestPeer, type TestPeer } from '../sync/testPeer'
import { ownServiceAvailable, signIn, startOwnService, type OwnService } from '../sync/syncTestKit'
import { useServiceBaseUrl } from '../sync/testService'
import { useApi } from '../sync/useApi'
import { useDashboardStore } from './dashboardStore'
import SettingsPage from './SettingsPage.vue'
import { optimizationHint, syncStatusText } from './settingsRules'
import { useTheme } from './useTheme'

type Toast = [message: string, kind: string | undefined]

const DAY_MS = 86_400_000
const at = Date.UTC(2026, 11, 15, 9)

const Blank = defineComponent({ render: () => h('div') })

describe('settings page', () => {
  let toasts: Toast[]
  let router: Router
  let wrapper: VueWrapper | null = null

  async function openPage(): Promise<VueWrapper> {
    router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: Blank },
        { path: '/login', component: Blank },
        { path: '/settings', component: SettingsPage },
      ],
    })
    await router.push('/settings')
    wrapper = mount(SettingsPage, {
      global: {
        plugins: [router],
        provide: { [TOAST_KEY as symbol]: (message: string, kind?: string) => toasts.push([message, kind]) },
      },
      attachTo: document.body,
    })
    await flushPromises()
    return wrapper
  }

  function signedInAs(user: Partial<AuthUser>): void {
    const auth = useAuthStore()
    auth.token = 'session-token'
    auth.user = { id: 7, username: 'worker', ...user }
  }

  beforeEach(() => {
    setActivePinia(createPinia())
    toasts = []
  })

  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  it('fills the form from the profile, with empty texts and 90% when fields are missing', async () => {
    signedInAs({ username: 'worker', streak: 3 })
    useDashboardStore().$patch({ streak: 12, reviewsToday: 40 })
    const page = await openPage()
    expect((page.get('input.nickname-input').element as HTMLInputElement).value).toBe('')
    expect((page.get('textarea.bio-input').element as HTMLTextAreaElement).value).toBe('')
    expect(page.get('.retention-value').text()).toBe('90%')
    expect(page.get('.profile-name').text()).toBe('worker')
    expect(page.get('.profile-handle').text()).toBe('@worker')
    expect(page.get('.profile-figures').text()).toContain('12')
    expect(page.get('.last-sync').text()).toBe('Last sync: Just now')
  })

  it.each([
    { totalReviews: 0, shown: 'FSRS optimization is most accurate after 1,000+ reviews. (Current: 0)' },
    { totalReviews: 999, shown: 'FSRS optimization is most accurate after 1,000+ reviews. (Current: 999)' },
    { totalReviews: 1000, shown: null },
  ])('shows the review hint with $totalReviews reviews: $shown', async ({ totalReviews, shown }) => {
    expect(optimizationHint(totalReviews)).toBe(shown)
    signedInAs({ nickname: 'Bee', desired_retention: 0.87 })
    useDashboardStore().$patch({ totalReviews })
    const page = await openPage()
    expect(page.find('.optimization-hint').exists()).toBe(shown !== null)
    expect(page.get('.retention-value').text()).toBe('87%')
    expect(page.text()).toContain('The Rara Protocol natively targets 90% retention (0.90).')
  })

  it('names the sync state', () => {
    expect(syncStatusText({ isSyncing: true, pendingPulseCount: 3, pendingQbankCount: 0 })).toBe('Syncing with HQ...')
    expect(syncStatusText({ isSyncing: false, pendingPulseCount: 3, pendingQbankCount: 2 })).toBe('5 pending uploads')
    expect(syncStatusText({ isSyncing: false, pendingPulseCount: 0, pendingQbankCount: 0 })).toBe('System Synced')
  })

  it('switches between the two dark themes with one click anywhere on the switch', async () => {
    signedInAs({})
    useTheme().setTheme('light')
    const page = await openPage()
    expect(page.get('.theme-name').text()).toBe('Standard Dark')
    await page.get('.theme-switch .theme-part').trigger('click')
    expect(useTheme().currentTheme.value).toBe('midnight-hive')
    expect(page.get('.theme-name').text()).toBe('Midnight Dori')
    expect(page.get('.theme-part.on').text()).toBe('Midnight')
    await page.get('.theme-switch').trigger('click')
    expect(useTheme().currentTheme.value).toBe('standard-dark')
  })

  describe('password form against a recording peer', () => {
    let peer: TestPeer
    let answer = { status: 200, body: '{"status":"success"}' }

    beforeAll(async () => {
      peer = await startTestPeer(() => answer)
    })
    afterAll(() => peer.close())
    beforeEach(() => {
      peer.seen.length = 0
    })

    it.each([
      { old: 'old-secret', fresh: '' },
      { old: '', fresh: 'new-secret-1' },
    ])('sends nothing while a field is empty (old "$old", new "$fresh")', async ({ old, fresh }) => {
      signedInAs({})
      await useServiceBaseUrl(peer.url, async () => {
        const page = await openPage()
        await page.get('input.old-password').setValue(old)
        await page.get('input.new-password').setValue(fresh)
        await page.get('form.security-form').trigger('submit')
        await flushPromises()
      })
      expect(toasts).toEqual([['Enter both passwords', 'error']])
      expect(peer.seen).toHaveLength(0)
    })

    it.each([
      { status: 200, body: '{"status":"success"}', toast: ['Password changed successfully!', 'success'], kept: '' },
      {
        status: 400,
        body: '{"message":"Current password is incorrect."}',
        toast: ['Current password is incorrect.', 'error'],
        kept: 'new-secret-1',
      },
    ])('answer $status: toasts "$toast.0" and leaves "$kept" in the field', async ({ status, body, toast, kept }) => {
      answer = { status, body }
      signedInAs({})
      await useServiceBaseUrl(peer.url, async () => {
        const page = await openPage()
        await page.get('input.old-password').setValue('old-secret')
        await page.get('input.new-password').setValue('new-secret-1')
        await page.get('form.security-form').trigger('submit')
        await expect.poll(() => toasts.length, { timeout: 15000 }).toBe(1)
        expect((page.get('input.new-password').element as HTMLInputElement).value).toBe(kept)
      })
      expect(toasts).toEqual([toast])
      expect(peer.seen).toHaveLength(1)
      expect(peer.seen[0].url).toBe(endpoints.settingsPassword)
      expect(JSON.parse(peer.seen[0].body.toString())).toEqual({ old_password: 'old-secret', new_password: 'new-secret-1' })
    })
  })

  it('reports a nuclear reset whose re-sync failed as failed, not as refreshed', { timeout: 60000 }, async () => {
    await openDatabaseForTest('settings-reset-failure.db')
    const peer = await startTestPeer(() => ({ status: 500, body: 'upstream down' }))
    try {
      signedInAs({})
      await useServiceBaseUrl(peer.url, async () => {
        const page = await openPage()
        await page.get('button.nuclear-reset').trigger('click')
        ;(document.body.querySelector('button.confirm-reset') as HTMLButtonElement).click()
        await expect.poll(() => toasts.length, { timeout: 50000 }).toBe(2)
      })
      expect(toasts).toEqual([
        ['Nuclear reset complete. Re-syncing...', 'success'],
        ['Nuclear reset failed: Sync failed. Offline data available.', 'error'],
      ])
      expect(peer.seen.some((r) => r.url === endpoints.syncDelta)).toBe(true)
    } finally {
      await peer.close()
    }
  })

  describe.skipIf(!ownServiceAvailable())('against the study service', () => {
    let service: OwnService

    beforeAll(async () => {
      service = await startOwnService()
      await openDatabaseForTest('settings-page.db')
    })
    afterAll(() => service?.stop())

    it('saves nickname, bio and retention, keeps them in the profile and hands the retention to the scheduler', async () => {
      await signIn(service.student)
      const page = await openPage()
      await page.get('input.nickname-input').setValue('Night Owl')
      await page.get('textarea.bio-input').setValue('Organic chemistry first')
      await page.get('input.retention-slider').setValue('0.85')
      expect(page.get('.retention-value').text()).toBe('85%')
      await page.get('form.profile-form').trigger('submit')
      await expect.poll(() => toasts.length, { timeout: 15000 }).toBe(1)

      expect(toasts).toEqual([['Profile updated successfully!', 'success']])
      const user = useAuthStore().user!
      expect([user.nickname, user.bio, user.desired_retention]).toEqual(['Night Owl', 'Organic chemistry first', 0.85])
      expect(useFsrs().refreshEngine().requestRetention).toBe(0.85)
      // A lower target lets a review card wait longer before its next Good.
      const card = hydrateCard({ state: 2, stability: 20, difficulty: 5, reps: 6, due: at, last_review: at - 20 * DAY_MS }, at)
      const goodDue = (retention: number) => useFsrs().initEngine(undefined, retention).repeat(card, at)[3].card.due
      expect(useFsrs().computeGrades(card, at)[3].card.due).toBe(goodDue(0.85))
      expect(goodDue(0.85)).toBeGreaterThan(goodDue(0.9))
      const fresh = await useApi().get<{ user: AuthUser }>('/api/mobile/profile/')
      expect(fresh?.user).toMatchObject({ nickname: 'Night Owl', bio: 'Organic chemistry first', desired_retention: 0.85 })
    })

    it('changes the password: the old one is refused afterwards, and another session is signed out', { timeout: 60000 }, async () => {
      const { username, password } = service.student
      await signIn(service.student)
      const otherDevice = useAuthStore().token
      await signIn(service.student)
      const page = await openPage()
      await page.get('input.old-password').setValue('wrong-password')
      await page.get('input.new-password').setValue('brand-new-pass-7')
      await page.get('form.security-form').trigger('submit')
      await expect.poll(() => toasts.length, { timeout: 15000 }).toBe(1)
      expect(toasts[0]).toEqual(['Current password is incorrect.', 'error'])

      await page.get('input.old-password').setValue(password)
      await page.get('form.security-form').trigger('submit')
      await expect.poll(() => toasts.length, { timeout: 15000 }).toBe(2)
      expect(toasts[1]).toEqual(['Password changed successfully!', 'success'])

      const auth = useAuthStore()
      const thisDevice = auth.token
      auth.token = otherDevice
      await expect(useApi().get(endpoints.decks)).rejects.toThrow('Session expired')
      auth.token = thisDevice
      expect(await auth.login(username, password)).toBe(false)
      expect(await auth.login(username, 'brand-new-pass-7')).toBe(true)
      service.student.password = 'brand-new-pass-7'
    })

    it('nuclear reset wipes the local tables and fills them again from the service', { timeout: 60000 }, async () => {
      await signIn(service.student)
      await run("INSERT INTO pending_actions (action_type, payload, synced, created_at) VALUES ('card_action', '{}', 0, 1)")
      await run("INSERT INTO decks (server_id, title) VALUES (990001, 'Local only')")
      const page = await openPage()
      await page.get('button.nuclear-reset').trigger('click')
      expect(document.body.textContent).toContain('This will wipe ALL local study data, QBank cache, and pending sync logs.')
      ;(document.body.querySelector('button.confirm-reset') as HTMLButtonElement).click()
      await expect.poll(() => toasts.length, { timeout: 50000 }).toBe(2)

      expect(toasts).toEqual([
        ['Nuclear reset complete. Re-syncing...', 'success'],
        ['Re-sync complete. All data refreshed from server.', 'success'],
      ])
      expect(await query('SELECT COUNT(*) AS n FROM pending_actions')).toEqual([{ n: 0 }])
      expect(await query('SELECT COUNT(*) AS n FROM decks WHERE server_id = 990001')).toEqual([{ n: 0 }])
      const [{ n }] = await query<{ n: number }>('SELECT COUNT(*) AS n FROM decks')
      expect(n).toBeGreaterThan(0)
    })

    it('logs out to the login page', async () => {
      await signIn(service.student)
      const page = await openPage()
      await page.get('button.log-out').trigger('click')
      await expect.poll(() => toasts.length, { timeout: 15000 }).toBe(1)
      expect(useAuthStore().isAuthenticated).toBe(false)
      expect(router.currentRoute.value.path).toBe('/login')
      expect(toasts).toEqual([['Logged out of The Dori', 'info']])
    })
  })
})
