import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter, useRoute, type Router } from 'vue-router'
import { useAuthStore } from '../sync/authStore'
import App from './App.vue'
import { guardTarget } from './router'
import { useShellDashboard } from './startupHooks'

// Stand-in pages, so the layout is tested apart from the real pages behind each route.
const Probe = defineComponent({
  setup() {
    const route = useRoute()
    return () => h('div', { class: 'probe-page' }, route.fullPath)
  },
})
const Login = defineComponent({ setup: () => () => h('form', { class: 'probe-login' }) })

function shellRouter(): Router {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', component: Login, meta: { requiresAuth: false, layout: 'blank' } },
      { path: '/dashboard', component: Probe, meta: { requiresAuth: true } },
      { path: '/leaderboard', component: Probe, meta: { requiresAuth: true } },
      { path: '/pulse/:id', component: Probe, meta: { requiresAuth: true, fullscreen: true } },
    ],
  })
  router.beforeEach((to) => guardTarget(to, useAuthStore().isAuthenticated))
  return router
}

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
    router = shellRouter()
    await router.push(path)
    wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body })
    await (wrapper.vm as unknown as { started: Promise<void> }).started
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
    const first = app.get('.probe-page').element
    expect(first.textContent).toContain('/pulse/12')

    await router.push('/pulse/15')
    await flushPromises()
    const second = app.get('.probe-page').element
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
    expect(app.find('.probe-login').exists()).toBe(true)
  })

  it('lays out fullscreen routes without the content column', async () => {
    useAuthStore().token = 'session-token'
    const app = await mountApp('/pulse/3')
    expect(app.get('main').classes()).toContain('mode-fullscreen')
    await router.push('/leaderboard')
    await flushPromises()
    expect(app.get('main').classes()).toContain('mode-standard')
  })
})
