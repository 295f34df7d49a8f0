import { afterAll, describe, expect, it, vi } from 'vitest'
import { secureStorage } from '../store/secureStorage'
import { STORAGE_KEYS } from '../store/storageKeys'
import { boot } from './boot'

describe('boot', () => {
  afterAll(() => vi.restoreAllMocks())

  it('opens the database before restoring the session, then starts on the dashboard', async () => {
    const lines: string[] = []
    for (const level of ['log', 'warn', 'error'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
        lines.push(args.map(String).join(' '))
      })
    }
    await secureStorage.setItem(STORAGE_KEYS.AUTH_TOKEN, 'saved-session')
    await secureStorage.setItem(STORAGE_KEYS.USER_PROFILE, { id: 4, username: 'ayesha', nickname: '' })
    document.body.innerHTML = '<div id="app"></div>'
    window.location.hash = ''

    await boot()

    await vi.waitFor(() => expect(window.location.hash).toBe('#/dashboard'), { timeout: 30000 })
    await vi.waitFor(() => expect(document.querySelector('aside.sidebar')).not.toBeNull(), { timeout: 30000 })
    expect(document.querySelector('#hive-terminal .avatar')?.textContent).toBe('A')

    const order = [
      '[DB] Database initialized: sqlite:dozuzodori_v1.db',
      '[DB] SQLite bridge verified. Decks in local DB: 0',
      '[Boot] SQLite Fortress online.',
    ]
    const positions = order.map((text) => lines.findIndex((l) => l.startsWith(text)))
    expect(positions.every((p) => p >= 0)).toBe(true)
    expect(positions).toEqual([...positions].sort((a, b) => a - b))
    expect(lines.filter((l) => l.includes('fallback mode'))).toEqual([])

    // The saved token is unknown to the study service: the dashboard's first sync ends the
    // session. Waiting for it also keeps the page's start-up work inside this test.
    await vi.waitFor(() => expect(lines).toContain('[Sync] Delta sync failed: Session expired null'), { timeout: 30000 })
    await vi.waitFor(() => expect(window.location.hash).toBe('#/login'), { timeout: 30000 })
  })
})
