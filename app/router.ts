// Route table and the sign-in guard. Paths live in the URL fragment so a reload keeps the page.
// There is no catch-all route: an unknown path shows an empty page area.
import {
  createRouter,
  createWebHashHistory,
  type RouteLocationNormalized,
  type RouteRecordRaw,
  type Router,
  type RouterHistory,
} from 'vue-router'
import { useAuthStore } from '../sync/authStore'

declare module 'vue-router' {
  interface RouteMeta {
    requiresAuth?: boolean
    fullscreen?: boolean
    layout?: 'blank'
  }
}

// Pages that are not built yet show their name until their own module takes the route.
const placeholder = () => import('./pages/PlaceholderPage.vue')

function pending(pageName: string) {
  return { component: placeholder, props: { pageName } }
}

export const routes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'login',
    component: () => import('./pages/LoginPage.vue'),
    meta: { requiresAuth: false, layout: 'blank' },
  },
  { path: '/', redirect: '/dashboard' },
  {
    path: '/dashboard',
    name: 'dashboard',
    component: () => import('../progress/DashboardPage.vue'),
    meta: { requiresAuth: true },
  },
  { path: '/pulse', name: 'pulse', component: () => import('../pulse/DeckListPage.vue'), meta: { requiresAuth: true } },
  {
    path: '/hibernaculum',
    name: 'hibernaculum',
    component: () => import('../pulse/HibernaculumPage.vue'),
    meta: { requiresAuth: true },
  },
  {
    path: '/pulse/:id',
    name: 'study',
    component: () => import('../pulse/StudySession.vue'),
    meta: { requiresAuth: true, fullscreen: true },
  },
  { path: '/qbank', name: 'qbank', ...pending('QBankHome'), meta: { requiresAuth: true } },
  { path: '/qbank/grind/:id', name: 'grind', ...pending('GrindSession'), meta: { requiresAuth: true, fullscreen: true } },
  { path: '/qbank/sweat/:id', name: 'sweat', ...pending('SweatSession'), meta: { requiresAuth: true, fullscreen: true } },
  {
    path: '/qbank/amber/:id',
    name: 'amber-recovery',
    ...pending('GrindSession (amber recovery)'),
    meta: { requiresAuth: true, fullscreen: true },
  },
  { path: '/qbank/propolis-ward', name: 'propolis-ward', ...pending('PropolisWard'), meta: { requiresAuth: true } },
  { path: '/qbank/saved', name: 'saved-vault', ...pending('SavedVault'), meta: { requiresAuth: true } },
  { path: '/qbank/history', name: 'qbank-history', ...pending('QBankHistory'), meta: { requiresAuth: true } },
  {
    path: '/qbank/results/:sessionId',
    name: 'qbank-results',
    ...pending('AutopsyReport'),
    meta: { requiresAuth: true, fullscreen: true },
  },
  {
    path: '/qbank/swarm/setup/:id',
    name: 'swarm-setup',
    ...pending('SwarmSetup'),
    meta: { requiresAuth: true, fullscreen: true },
  },
  {
    path: '/qbank/swarm/arena/:id',
    name: 'swarm-arena',
    ...pending('SwarmArena'),
    meta: { requiresAuth: true, fullscreen: true },
  },
  { path: '/leaderboard', name: 'leaderboard', ...pending('LeaderboardPage'), meta: { requiresAuth: true } },
  { path: '/friends', name: 'friends', ...pending('FriendsPage'), meta: { requiresAuth: true } },
  { path: '/wrapped', name: 'wrapped', ...pending('WrappedArchive'), meta: { requiresAuth: true } },
  {
    path: '/settings',
    name: 'settings',
    component: () => import('../progress/SettingsPage.vue'),
    meta: { requiresAuth: true },
  },
  { path: '/editor', name: 'editor', ...pending('Editor'), meta: { requiresAuth: true } },
]

/** Where a navigation must go instead, or true to let it through. */
export function guardTarget(to: Pick<RouteLocationNormalized, 'meta'>, isAuthenticated: boolean): true | string {
  if (to.meta.requiresAuth === true && !isAuthenticated) return '/login'
  if (to.meta.requiresAuth === false && isAuthenticated) return '/dashboard'
  return true
}

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  const router = createRouter({ history, routes })
  router.beforeEach((to) => guardTarget(to, useAuthStore().isAuthenticated))
  return router
}
