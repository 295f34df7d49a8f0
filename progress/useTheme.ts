// The visual theme: one name shared by every caller, remembered in the settings store and
// mirrored onto the document as classes (the root container takes the name itself as its class).
import { ref, type Ref } from 'vue'
import { settingsStore } from '../store/settingsStore'

export const THEME_KEY = 'vespin_theme'
export const THEMES = ['midnight-hive', 'standard-dark', 'light'] as const
export type ThemeName = (typeof THEMES)[number]
export const DEFAULT_THEME: ThemeName = 'midnight-hive'

export const THEME_LABELS: Readonly<Record<ThemeName, string>> = {
  'midnight-hive': 'Midnight Dori',
  'standard-dark': 'Standard Dark',
  light: 'Light',
}

/** The switch only moves between the two dark themes; "light" comes from a stored value. */
export function toggledTheme(current: string): ThemeName {
  return current === 'midnight-hive' ? 'standard-dark' : 'midnight-hive'
}

/** Name the settings page shows for the current theme. */
export function themeDisplayName(current: string): string {
  return current === 'midnight-hive' ? THEME_LABELS['midnight-hive'] : THEME_LABELS['standard-dark']
}

const currentTheme: Ref<string> = ref(DEFAULT_THEME)

function applyToDocument(name: string): void {
  if (typeof document === 'undefined') return
  const body = document.body
  const root = document.documentElement
  if (name === 'midnight-hive') {
    body.setAttribute('data-theme', 'midnight-hive')
    body.classList.add('theme-midnight')
    body.classList.remove('theme-light')
    root.classList.add('theme-midnight')
    root.classList.remove('theme-light')
  } else if (name === 'standard-dark') {
    body.removeAttribute('data-theme')
    body.classList.remove('theme-light', 'theme-midnight')
    root.classList.remove('theme-light', 'theme-midnight')
  } else if (name === 'light') {
    body.removeAttribute('data-theme')
    body.classList.add('theme-light')
    body.classList.remove('theme-midnight')
    root.classList.add('theme-light')
    root.classList.remove('theme-midnight')
  }
}

export function useTheme() {
  function setTheme(name: string): void {
    currentTheme.value = name
    try {
      settingsStore.setItem(THEME_KEY, name)
    } catch (error) {
      console.warn('[Theme] Saving the theme failed:', error)
    }
    applyToDocument(name)
  }

  function initTheme(): void {
    let stored: string | null = null
    try {
      stored = settingsStore.getItem(THEME_KEY)
    } catch (error) {
      console.warn('[Theme] Reading the theme failed:', error)
    }
    setTheme(stored ?? DEFAULT_THEME)
  }

  function toggleTheme(): void {
    setTheme(toggledTheme(currentTheme.value))
  }

  function setVariable(name: string, value: string): void {
    document.documentElement.style.setProperty(name, value)
  }

  function getVariable(name: string): string {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim()
  }

  return { currentTheme, initTheme, setTheme, toggleTheme, setVariable, getVariable }
}
