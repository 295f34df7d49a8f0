// The deck library against the real study service, each test on a fresh account and its own
// host bridge: daily limits set in the settings dialog drive the row counts and outlive a
// reload; a deck put into stasis leaves the library for the hibernaculum and comes back awake.
import { test, type Browser, type Locator, type Page } from '@playwright/test'
import {
  createAccount,
  expect,
  deckRow,
  missingParts,
  revealDeck,
  rowCounts,
  serviceCall,
  serviceRows,
  serviceToken,
  signInToDecks,
  startBridge,
  userIdOf,
  type Account,
  type OwnBridge,
} from './ownDevice'

const DAY_MS = 24 * 60 * 60 * 1000

function deckId(title: string): number {
  return Number(serviceRows(`SELECT id FROM decks WHERE title = '${title}'`)[0])
}

/** Cards of the deck and all its sub-decks on the service. */
function treeCardCount(id: number): number {
  const [n] = serviceRows(
    `WITH RECURSIVE tree(id) AS (SELECT ${id} UNION ALL SELECT d.id FROM decks d JOIN tree t ON d.parent_id = t.id)
     SELECT COUNT(*) FROM cards WHERE deck_id IN (SELECT id FROM tree)`,
  )
  return Number(n)
}

/** Review grades from ten days ago, due yesterday: the account starts with these reviews due. */
async function reviewsDueYesterday(who: Account, cardIds: number[]): Promise<void> {
  const t = Date.now()
  const logs = cardIds.map((card_id) => ({
    card_id,
    rating: 3,
    original_state: 0,
    state: 2,
    stability: 9,
    difficulty: 5,
    due: new Date(t - DAY_MS).toISOString(),
    reviewed_at: new Date(t - 10 * DAY_MS).toISOString(),
    client_interval: '9d',
    reps_before: 0,
    reps_after: 1,
    lapses_before: 0,
    lapses_after: 0,
    platform: 'desktop',
  }))
  const answer = await serviceCall<{ failed?: unknown[] }>(await serviceToken(who), 'POST', '/api/mobile/study/sync/', { logs })
  expect(answer.failed ?? []).toEqual([])
}

function settingsDialog(page: Page, title: string): Locator {
  return page.getByRole('dialog').filter({ has: page.getByRole('heading', { name: `Settings: ${title}`, exact: true }) })
}

/** Opens the deck's settings and waits until the stored limits are in the fields. */
async function openSettings(page: Page, row: Locator, title: string, expected: [string, string]): Promise<Locator> {
  await row.getByTitle('Settings').click()
  const dialog = settingsDialog(page, title)
  await expect(dialog.getByLabel('New Cards / Day')).toHaveValue(expected[0], { timeout: 20000 })
  await expect(dialog.getByLabel('Max Due Reviews / Day')).toHaveValue(expected[1])
  await expect(dialog.getByRole('button', { name: 'SAVE SETTINGS' })).toBeEnabled()
  return dialog
}

function toasts(page: Page): string[] {
  const lines: string[] = []
  page.on('console', (m) => {
    if (m.text().startsWith('[Toast] ')) lines.push(m.text().slice('[Toast] '.length))
  })
  return lines
}

async function withOwnDevice(
  browser: Browser,
  prefix: string,
  prepare: (who: Account) => Promise<void>,
  body: (page: Page, who: Account, bridge: OwnBridge, said: string[]) => Promise<void>,
): Promise<void> {
  const missing = missingParts()
  test.skip(missing !== null, missing ?? '')
  // Sign-up, sign-in and the first full download of every deck on a busy machine.
  test.setTimeout(300000)
  const who = await createAccount(prefix)
  await prepare(who)
  const bridge = await startBridge()
  const context = await browser.newContext()
  try {
    const page = await context.newPage()
    const said = toasts(page)
    await signInToDecks(page, bridge, who)
    await body(page, who, bridge, said)
  } finally {
    await context.close()
    await bridge.stop()
  }
}

test('daily limits from the settings dialog drive the row counts, reach the service and outlive a reload', async ({ browser }) => {
  const title = 'Physics'
  const id = deckId(title)
  const reviewed = serviceRows(
    `SELECT c.id FROM cards c JOIN decks d ON d.id = c.deck_id WHERE d.title = 'Physics::SI Units' AND c.parent_card_id IS NULL
      ORDER BY c.card_order LIMIT 3`,
  ).map(Number)

  await withOwnDevice(browser, 'limits', (who) => reviewsDueYesterday(who, reviewed), async (page, who, bridge, said) => {
    const row = await revealDeck(page, id)
    await expect.poll(() => rowCounts(row), { timeout: 60000 }).toEqual([20, 0, 3])
    const indicator = page.locator('.sync-indicator')
    const serviceLimits = () =>
      serviceRows(`SELECT new_cards_per_day, max_reviews_per_day FROM deck_settings WHERE user_id = ${userIdOf(who)} AND deck_id = ${id}`)

    // [new per day, max reviews per day] typed → the row's New, Learn, Due; every other save
    // lands while a full sync (forced, so with the service's whole answer) is under way.
    const cases: Array<{ limits: [string, string]; counts: number[]; duringSync: boolean }> = [
      { limits: ['2', '0'], counts: [2, 0, 0], duringSync: false },
      { limits: ['0', '1'], counts: [0, 0, 1], duringSync: true },
      { limits: ['5', '9999'], counts: [5, 0, 3], duringSync: false },
      { limits: ['2', '0'], counts: [2, 0, 0], duringSync: true },
    ]
    let stored: [string, string] = ['20', '9999']
    for (const { limits, counts, duringSync } of cases) {
      const dialog = await openSettings(page, row, title, stored)
      await dialog.getByLabel('New Cards / Day').fill(limits[0])
      await dialog.getByLabel('Max Due Reviews / Day').fill(limits[1])
      // The sync button sits under the dialog's backdrop.
      if (duringSync) await indicator.dispatchEvent('click')
      await dialog.getByRole('button', { name: 'SAVE SETTINGS' }).click()
      await expect(dialog).toBeHidden()
      await expect.poll(() => rowCounts(row), { timeout: 30000 }).toEqual(counts)
      // The pull that was under way is applied and the limits saved meanwhile still hold.
      await expect(indicator).not.toHaveAttribute('title', 'Syncing with the Dori...', { timeout: 60000 })
      expect(await rowCounts(row)).toEqual(counts)
      // The sync started by saving sends them; when one was already running the save's own is
      // skipped and the limits wait for the next one, which the sync button starts.
      await expect(async () => {
        if ((await indicator.getAttribute('title')) !== 'Syncing with the Dori...') await indicator.click({ timeout: 2000 })
        await expect.poll(() => serviceLimits(), { timeout: 5000 }).toEqual([limits.join('|')])
      }).toPass({ timeout: 60000 })
      await expect(indicator).toHaveAttribute('title', 'Synced with the Dori', { timeout: 60000 })
      expect(await rowCounts(row)).toEqual(counts)
      stored = limits
    }
    expect(said.filter((t) => t === 'Settings saved!')).toHaveLength(cases.length)
    await expect.poll(() => bridge.localRows(`SELECT COUNT(*) FROM pending_actions WHERE synced = 0`), { timeout: 30000 }).toEqual(['0'])

    // A reload (with its own sync of the service's settings) keeps the limits and the counts.
    await page.reload()
    await expect(page).toHaveURL(/#\/pulse$/)
    const again = await revealDeck(page, id)
    await expect(indicator).toHaveAttribute('title', 'Synced with the Dori', { timeout: 60000 })
    await expect.poll(() => rowCounts(again), { timeout: 30000 }).toEqual([2, 0, 0])
    const dialog = await openSettings(page, again, title, ['2', '0'])
    await dialog.getByRole('button', { name: 'Cancel' }).click()
    await expect(dialog).toBeHidden()
    expect(await rowCounts(again)).toEqual([2, 0, 0])
  })
})

test('a deck in stasis leaves the library for the hibernaculum and comes back awake with its counts', async ({ browser }) => {
  const title = 'Chemistry'
  const id = deckId(title)

  await withOwnDevice(browser, 'stasis', async () => {}, async (page, who, bridge, said) => {
    const row = await revealDeck(page, id)
    await expect.poll(() => rowCounts(row), { timeout: 60000 }).toEqual([20, 0, 0])
    const summary = page.locator('.summary')
    const summaryBefore = await summary.innerText()
    const hiddenFlag = () =>
      serviceRows(`SELECT is_hidden FROM deck_settings WHERE user_id = ${userIdOf(who)} AND deck_id = ${id}`)

    // Stasis: the service hides it and the row goes at once, sub-decks with it.
    await row.getByTitle('Settings').click()
    const dialog = settingsDialog(page, title)
    await expect(dialog).toContainText(
      `Suspend ${title} into The Hibernaculum. It will be hidden from your active Rizad list while preserving all card progress.`,
    )
    await dialog.getByRole('button', { name: 'Suspend', exact: true }).click()
    await expect(dialog).toBeHidden()
    await expect(row).toHaveCount(0)
    await expect(page.locator('.deck-row', { hasText: `${title}::` })).toHaveCount(0)
    await expect(summary).not.toHaveText(summaryBefore)
    expect(said).toContain(`"${title}" suspended to The Hibernaculum`)
    expect(hiddenFlag()).toEqual(['1'])

    // Still hidden after a reload, once the sync has brought the flag down.
    await page.reload()
    await expect(page.locator('.deck-row').first()).toBeVisible({ timeout: 60000 })
    await expect.poll(() => bridge.localRows(`SELECT is_hidden FROM deck_settings WHERE deck_server_id = ${id}`), { timeout: 60000 }).toEqual(['1'])
    await expect(row).toHaveCount(0)

    // The hibernaculum lists it with the cards of its whole tree.
    await page.getByRole('link', { name: 'The Hibernaculum' }).first().click()
    await expect(page).toHaveURL(/#\/hibernaculum$/)
    const item = page.locator(`article.item[data-deck="${id}"]`)
    await expect(item.getByRole('heading', { name: title })).toBeVisible({ timeout: 30000 })
    await expect(item).toContainText(`${treeCardCount(id)} cards in cryogenic stasis`)
    await expect(item).toContainText('In Stasis')
    await expect(page.locator('.stasis-count')).toHaveText('1 In Cryogenic Stasis')
    await expect(page.getByRole('button', { name: 'Decks (1)' })).toBeVisible()

    // Awake: gone from the hibernaculum, visible in the library with the same counts.
    await item.getByRole('button', { name: 'Awaken to Rizad' }).click()
    await expect(item).toHaveCount(0)
    await expect(page.getByRole('heading', { name: 'No Decks In Stasis' })).toBeVisible()
    await expect(page.locator('.stasis-count')).toHaveText('0 In Cryogenic Stasis')
    expect(said).toContain('Deck awakened to Rizad!')
    expect(hiddenFlag()).toEqual(['0'])

    await page.getByRole('link', { name: 'Back to Rizad' }).click()
    await expect(page).toHaveURL(/#\/pulse$/)
    const back = await revealDeck(page, id)
    await expect.poll(() => rowCounts(back), { timeout: 30000 }).toEqual([20, 0, 0])
    await expect(summary).toHaveText(summaryBefore, { timeout: 30000 })

    // And it stays awake through a reload and its sync.
    await page.reload()
    await revealDeck(page, id)
    await expect(page.locator('.sync-indicator')).toHaveAttribute('title', 'Synced with the Dori', { timeout: 60000 })
    await expect.poll(() => rowCounts(deckRow(page, id)), { timeout: 30000 }).toEqual([20, 0, 0])
  })
})
