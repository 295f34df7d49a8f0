import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, type Router } from 'vue-router'
import { useAuthStore } from '../sync/authStore'
import App from './App.vue'
import { createAppRouter } from './router'
import { useShellDashboard } from './startupHooks'

function setWidth(width: number): void {
  Object.defineProperty(window, 'innerWidth', { configurable: true, writable: true, value: width })
}

function resizeTo(width: number): void {
  setWidth(width)
  window.dispatchEvent(new Event('resize'))
}

describe('App shell', () => {
  let pinia: Pinia
  let router: Router
  let wrapper: VueWrapper | null = null

  async function mountApp(path: string): Promise<VueWrapper> {
    router = createAppRouter(createMemoryHistory())
    await router.push(path)
    wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }

  beforeEach(() => {
    pinia = createPinia()
    setActivePinia(pinia)
    useShellDashboard().setSidebarCollapsed(false)
    setWidth(1300)
  })

  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  it('builds a fresh page when moving between two ids of one route', async () => {
    useAuthStore().token = 'session-token'
    const app = await mountApp('/pulse/12')
    const first = app.get('.placeholder-page').element
    expect(first.textContent).toContain('/pulse/12')

    await router.push('/pulse/15')
    await flushPromises()
    const second = app.get('.placeholder-page').element
    expect(second).not.toBe(first)
    expect(second.isConnected).toBe(true)
    expect(first.isConnected).toBe(false)
    expect(second.textContent).toContain('/pulse/15')
  })

  it('collapses the sidebar when the window narrows, never expands it when it widens', async () => {
    useAuthStore().token = 'session-token'
    const app = await mountApp('/dashboard')
    const sidebar = () => app.get('aside.sidebar').classes()
    expect(sidebar()).not.toContain('collapsed')

    resizeTo(1100)
    await flushPromises()
    expect(sidebar()).toContain('collapsed')

    resizeTo(1300)
    await flushPromises()
    expect(sidebar()).toContain('collapsed')
  })

  it('starts collapsed in a narrow window', async () => {
    setWidth(1100)
    useAuthStore().token = 'session-token'
    const app = await mountApp('/dashboard')
    expect(app.get('aside.sidebar').classes()).toContain('collapsed')
  })

  it('shows the login page alone in the narrow column when signed out', async () => {
    const app = await mountApp('/dashboard')
    expect(router.currentRoute.value.path).toBe('/login')
    expect(app.find('aside.sidebar').exists()).toBe(false)
    expect(app.get('main').classes()).toContain('mode-blank')
    expect(app.get('h1').text()).toBe('DozuzoDori')
    expect(app.get('button[type=submit]').attributes('disabled')).toBeDefined()
  })

  it('lays out fullscreen routes without the content column', async () => {
    useAuthStore().token = 'session-token'
    const app = await mountApp('/qbank/swarm/arena/3')
    expect(app.get('main').classes()).toContain('mode-fullscreen')
    await router.push('/leaderboard')
    await flushPromises()
    expect(app.get('main').classes()).toContain('mode-standard')
  })
})
