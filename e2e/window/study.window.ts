// One pass in the real window: vespin-desktop driven by WebKitWebDriver under a virtual display,
// talking to a fresh local study service over the configuration embedded in the build. A new
// demo student signs in, studies a deck with the keyboard only, and the grades reach the service.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { expect, test } from '@playwright/test'
import { repoRoot, startStudyService } from '../../test/services.ts'
import { Driver, Keys, waitFor } from './webdriver.ts'

const buildDir = resolve(repoRoot, process.env.DOZUZO_BUILD_DIR ?? 'build')
const configPath = resolve(repoRoot, process.env.DOZUZO_WINDOW_CONFIG ?? 'config/local.json')

interface DemoAccount {
  username: string
  password: string
  is_superuser: boolean
}

test('a new student studies a deck with the keyboard only in the real window', async ({}, testInfo) => {
  // The first full sync downloads every demo deck; WebKit in software rendering is slow.
  test.setTimeout(300000)
  const dataDir = mkdtempSync(join(tmpdir(), 'dozuzo-window-service-'))
  const service = await startStudyService(configPath, dataDir)
  let driver: Driver | null = null
  try {
    const accounts = JSON.parse(readFileSync(join(dataDir, 'demo-accounts.json'), 'utf8')) as DemoAccount[]
    const student = accounts.find((a) => !a.is_superuser)!
    const serviceRows = (sql: string): string[] =>
      execFileSync('sqlite3', ['-readonly', join(dataDir, 'dozuzo-service.db'), sql], { encoding: 'utf8' })
        .split('\n')
        .filter((l) => l.length > 0)

    driver = await Driver.launch(join(buildDir, 'host/vespin-desktop'))
    const d = driver
    const hash = async () => new URL(await d.url()).hash
    const count = (css: string) => d.run<number>('return document.querySelectorAll(arguments[0]).length', css)
    const headerTotal = () =>
      d.run<number>(
        `return [...document.querySelectorAll('.study-header .counter')].reduce((s, e) => s + Number(e.textContent), 0)`,
      )
    const rowTotal = (deck: string) =>
      d.run<number>(
        `const row = document.querySelector('.deck-row[data-deck="' + arguments[0] + '"]')
         if (!row) return -1
         return [...row.querySelectorAll('.count')].reduce((s, e) => s + (Number(e.textContent.replace(/\\D+/g, '')) || 0), 0)`,
        deck,
      )
    const reveal = async () => {
      await d.press(Keys.space)
      await waitFor('the answer and four grade buttons', () => count('.grade-btn'), (n) => n === 4)
    }
    const hidden = () => waitFor('the grade buttons to go', () => count('.grade-btn'), (n) => n === 0)

    await waitFor('the sign-in form', () => count('#login-username'), (n) => n === 1, 60000)
    await d.type(await d.find('#login-username'), student.username)
    await d.type(await d.find('#login-password'), student.password)
    await d.click(await d.findByText('button', 'Enter the Dori'))
    await waitFor('the dashboard', hash, (h) => h === '#/dashboard')

    await d.press('2', Keys.control)
    await waitFor('the deck library', hash, (h) => h === '#/pulse')
    const deckId = await waitFor(
      'a deck with cards to study',
      () =>
        d.run<string | null>(
          `const btn = document.querySelector('.deck-row .study-btn:not([disabled])')
           return btn ? btn.closest('.deck-row').getAttribute('data-deck') : null`,
        ),
      (id) => id !== null,
      180000,
    )
    const before = await rowTotal(deckId!)
    expect(before).toBeGreaterThan(1)

    await d.click(await d.find(`.deck-row[data-deck="${deckId}"] .study-btn`))
    await waitFor('the study session', hash, (h) => h === `#/pulse/${deckId}`)
    await waitFor('the first card', () => count('.card-shell'), (n) => n === 1)
    const startTotal = await headerTotal()

    // Number keys do nothing before the answer shows; Again brings the card back later.
    await d.press('3')
    expect(await count('.grade-btn')).toBe(0)
    await reveal()
    await d.press('1')
    await hidden()
    expect(await headerTotal()).toBe(startTotal)

    // Good by Space, then undone with Ctrl+Z; mark with f.
    await reveal()
    await d.press(Keys.space)
    await hidden()
    const starFilled = () =>
      d.run<boolean>(`return document.querySelector('[title="Mark Card"] i').classList.contains('bi-star-fill')`)
    const wasMarked = await starFilled()
    await d.press('f')
    await waitFor('the mark to switch', starFilled, (filled) => filled !== wasMarked)
    await d.press('z', Keys.control)
    await waitFor('the undone card', headerTotal, (n) => n === startTotal + 1)

    await reveal()
    await d.press('4')
    await waitFor('the counts to fall', headerTotal, (n) => n === startTotal)
    writeFileSync(testInfo.outputPath('window-study.png'), await d.screenshot())

    await d.press(Keys.escape)
    await waitFor('the deck library again', hash, (h) => h === '#/pulse')
    await waitFor('the deck row to count fewer cards', () => rowTotal(deckId!), (n) => n >= 0 && n < before)

    const grades = await waitFor(
      'the grades on the service',
      async () =>
        serviceRows(
          `SELECT grade || ':' || state_after || ':' || platform FROM review_log
            WHERE user_id = (SELECT id FROM users WHERE username = '${student.username}') ORDER BY id`,
        ),
      (rows) => rows.length >= 2,
      60000,
    )
    expect(grades).toEqual(['1:1:desktop', '4:2:desktop'])
  } catch (error) {
    if (driver) console.error(`--- window output (newest) ---\n${driver.output.join('').slice(-20000)}`)
    throw error
  } finally {
    await driver?.quit()
    await service.stop()
    rmSync(dataDir, { recursive: true, force: true })
  }
})
