import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { useAuthStore } from '../sync/authStore'
import { createAppRouter, routes } from './router'

describe('navigation guard', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it.each([
    { signedIn: false, open: '/dashboard', lands: '/login' },
    { signedIn: false, open: '/', lands: '/login' },
    { signedIn: false, open: '/pulse/12?mode=cram', lands: '/login' },
    { signedIn: false, open: '/login', lands: '/login' },
    { signedIn: true, open: '/login', lands: '/dashboard' },
    { signedIn: true, open: '/', lands: '/dashboard' },
    { signedIn: true, open: '/qbank/grind/4?sort=wrong', lands: '/qbank/grind/4' },
    { signedIn: true, open: '/editor', lands: '/editor' },
  ])('signed in: $signedIn, opening $open lands on $lands', async ({ signedIn, open, lands }) => {
    if (signedIn) useAuthStore().token = 'session-token'
    const router = createAppRouter(createMemoryHistory())
    await router.push(open)
    expect(router.currentRoute.value.path).toBe(lands)
  })

  it('shows nothing for an unknown path', async () => {
    useAuthStore().token = 'session-token'
    const router = createAppRouter(createMemoryHistory())
    await router.push('/no-such-page')
    expect(router.currentRoute.value.matched).toEqual([])
  })
})

describe('route table', () => {
  it('marks only the login page public and the session pages fullscreen', () => {
    const named = routes.filter((r) => r.name)
    expect(named.filter((r) => r.meta?.requiresAuth !== true).map((r) => r.name)).toEqual(['login'])
    expect(named.filter((r) => r.meta?.fullscreen).map((r) => r.path)).toEqual([
      '/pulse/:id',
      '/qbank/grind/:id',
      '/qbank/sweat/:id',
      '/qbank/amber/:id',
      '/qbank/results/:sessionId',
      '/qbank/swarm/setup/:id',
      '/qbank/swarm/arena/:id',
    ])
  })
})
