import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, inject, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, type Router } from 'vue-router'
import { useAuthStore } from '../../sync/authStore'
import { createAppRouter } from '../router'
import LoginPage from './LoginPage.vue'

describe('LoginPage', () => {
  let pinia: Pinia
  let router: Router
  let wrapper: VueWrapper

  beforeEach(async () => {
    pinia = createPinia()
    setActivePinia(pinia)
    router = createAppRouter(createMemoryHistory())
    await router.push('/login')
    wrapper = mount(LoginPage, { global: { plugins: [pinia, router] } })
  })

  afterEach(() => wrapper.unmount())

  const submit = () => wrapper.get('button[type=submit]')
  const user = () => wrapper.get('#login-username')
  const pass = () => wrapper.get('#login-password')

  it('enables the submit button only with both fields filled and not loading', async () => {
    expect(submit().attributes('disabled')).toBeDefined()
    await user().setValue('demo')
    expect(submit().attributes('disabled')).toBeDefined()
    await pass().setValue('secret')
    expect(submit().attributes('disabled')).toBeUndefined()
    expect(submit().text()).toBe('Enter the Dori')

    useAuthStore().isLoading = true
    await flushPromises()
    expect(submit().attributes('disabled')).toBeDefined()
    expect(submit().find('.hive-spin').exists()).toBe(true)
    expect(user().attributes('disabled')).toBeDefined()
    expect(pass().attributes('disabled')).toBeDefined()
  })

  it('shows and hides the password without taking a Tab stop', async () => {
    const toggle = wrapper.get('.password-toggle')
    expect(toggle.attributes('tabindex')).toBe('-1')
    expect(pass().attributes('type')).toBe('password')
    expect(toggle.attributes('title')).toBe('Show password')
    await toggle.trigger('click')
    expect(pass().attributes('type')).toBe('text')
    expect(toggle.attributes('title')).toBe('Hide password')
  })

  it('shows the store error above the submit button', async () => {
    useAuthStore().error = 'Invalid username/email or password.'
    await flushPromises()
    const alert = wrapper.get('[role=alert]')
    expect(alert.text()).toBe('Invalid username/email or password.')
    const children = Array.from(wrapper.get('form').element.children)
    expect(children.indexOf(alert.element)).toBeLessThan(children.indexOf(submit().element))
  })

  describe('against the study service', () => {
    const dataDir = inject('serviceDataDir')
    const accountsFile = dataDir ? join(dataDir, 'demo-accounts.json') : ''
    const available = accountsFile !== '' && existsSync(accountsFile)

    it.skipIf(!available)('a refused sign-in stays on the page; a good one goes to the dashboard', async () => {
      const accounts = JSON.parse(readFileSync(accountsFile, 'utf8')) as Array<{ username: string; password: string }>
      await user().setValue(accounts[0].username)
      await pass().setValue(`${accounts[0].password}-wrong`)
      await wrapper.get('form').trigger('submit')
      await flushPromises()
      await vi.waitFor(() => expect(useAuthStore().isLoading).toBe(false), { timeout: 20000 })
      expect(router.currentRoute.value.path).toBe('/login')
      expect(wrapper.get('[role=alert]').text()).not.toBe('')

      await pass().setValue(accounts[0].password)
      await wrapper.get('form').trigger('submit')
      await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/dashboard'), { timeout: 20000 })
      expect(useAuthStore().isAuthenticated).toBe(true)
    })
  })
})
