import { afterEach, describe, expect, it } from 'vitest'
import { settingsStore } from '../store/settingsStore'
import { THEME_KEY, useTheme } from './useTheme'

function documentState() {
  const body = document.body
  const root = document.documentElement
  return {
    dataTheme: body.getAttribute('data-theme'),
    body: ['theme-midnight', 'theme-light'].filter((c) => body.classList.contains(c)),
    root: ['theme-midnight', 'theme-light'].filter((c) => root.classList.contains(c)),
  }
}

describe('useTheme', () => {
  afterEach(() => {
    settingsStore.removeItem(THEME_KEY)
    useTheme().setTheme('midnight-hive')
  })

  it.each([
    { name: 'midnight-hive', dataTheme: 'midnight-hive', body: ['theme-midnight'], root: ['theme-midnight'] },
    { name: 'standard-dark', dataTheme: null, body: [], root: [] },
    { name: 'light', dataTheme: null, body: ['theme-light'], root: ['theme-light'] },
  ])('puts $name on the document and remembers it', ({ name, ...expected }) => {
    // Start from the other extreme, so stale classes would show.
    useTheme().setTheme(name === 'light' ? 'midnight-hive' : 'light')
    useTheme().setTheme(name)
    expect(documentState()).toEqual(expected)
    expect(settingsStore.getItem(THEME_KEY)).toBe(name)
    expect(useTheme().currentTheme.value).toBe(name)
  })

  it.each([
    { from: 'light', toggles: 1, to: 'midnight-hive' },
    { from: 'midnight-hive', toggles: 1, to: 'standard-dark' },
    { from: 'midnight-hive', toggles: 2, to: 'midnight-hive' },
    { from: 'standard-dark', toggles: 1, to: 'midnight-hive' },
  ])('toggling $toggles time(s) from $from gives $to', ({ from, toggles, to }) => {
    const theme = useTheme()
    theme.setTheme(from)
    for (let i = 0; i < toggles; i++) theme.toggleTheme()
    expect(useTheme().currentTheme.value).toBe(to)
    expect(settingsStore.getItem(THEME_KEY)).toBe(to)
  })

  it('starts from the stored name, midnight when none, and leaves the document alone for unknown names', () => {
    const theme = useTheme()
    settingsStore.setItem(THEME_KEY, 'light')
    theme.initTheme()
    expect(theme.currentTheme.value).toBe('light')
    expect(documentState().root).toEqual(['theme-light'])

    settingsStore.removeItem(THEME_KEY)
    theme.initTheme()
    expect(theme.currentTheme.value).toBe('midnight-hive')

    theme.setTheme('solarized')
    expect(theme.currentTheme.value).toBe('solarized')
    expect(documentState().dataTheme).toBe('midnight-hive')
  })

  it('sets and reads custom properties on the root element', () => {
    const theme = useTheme()
    theme.setVariable('--pomo-test', '  #123456 ')
    expect(theme.getVariable('--pomo-test')).toBe('#123456')
  })
})
