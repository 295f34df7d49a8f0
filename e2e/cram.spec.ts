// Cram runs against the real study service, on a fresh account and its own host bridge: a
// shuffled run is left half-way and resumed in the same order at the same card (here and on
// another computer), "Start Fresh" replaces it, and nothing of it reaches the schedule, the
// pending queue or the review log.
import { test, type Page } from '@playwright/test'
import {
  createAccount,
  expect,
  missingParts,
  revealDeck,
  rowCounts,
  serviceRows,
  signInToDecks,
  startBridge,
  userIdOf,
  type Account,
} from './ownDevice'

// Plain-text fronts ("What is the main function of the <b>…</b>?"), so the shown text names the card.
const DECK_TITLE = 'Biology::Cell Biology'

const badge = (page: Page) => page.locator('.cram-badge')
const resumePrompt = (page: Page) => page.getByRole('dialog').filter({ hasText: 'Resume Cram Session?' })
const front = (page: Page) => page.locator('.face.front .face-inner')

function plainText(html: string): string {
  return html.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim()
}

async function shownFront(page: Page): Promise<string> {
  return (await front(page).innerText()).replace(/\s+/g, ' ').trim()
}

/** Stats dialog → cram dialog → the chosen order → the cram session of the deck. */
async function startCram(page: Page, deckId: number, order: 'Deck Order' | 'Random Shuffle', sort: string): Promise<void> {
  await (await revealDeck(page, deckId)).getByTitle('Stats').click()
  await page.getByRole('button', { name: 'CRAM / STUDY MARKED' }).click()
  const cram = page.getByRole('dialog').filter({ hasText: 'Custom Study (Cram Mode)' })
  await cram.getByRole('button', { name: order }).click()
  await cram.getByRole('button', { name: 'Start Session' }).click()
  try {
    await expect(page).toHaveURL(new RegExp(`#/pulse/${deckId}\\?mode=cram&filter=all&sort=${sort}$`))
  } catch (error) {
    // The page's messages say why a cram start went back to the deck list.
    throw new Error(`${String(error)}\nmessages: ${(messages.get(page) ?? []).join(' | ')}`)
  }
}

const messages = new WeakMap<Page, string[]>()

/** Keeps the page's toasts and errors for failure reports. */
function listen(page: Page): Page {
  const lines: string[] = []
  messages.set(page, lines)
  page.on('console', (m) => {
    if (m.type() === 'error' || m.text().startsWith('[Toast]') || m.text().startsWith('[Cram')) lines.push(m.text())
  })
  return page
}

/** Reveals and grades the shown card Good; answers the front it showed. */
async function cramOne(page: Page, position: number, total: number): Promise<string> {
  await expect(badge(page)).toHaveText(`Cram Mode (${position}/${total})`)
  const text = await shownFront(page)
  await page.keyboard.press('Space')
  await expect(page.locator('.grade-btn')).toHaveCount(4)
  await page.keyboard.press('3')
  await expect(badge(page)).toHaveText(`Cram Mode (${position + 1}/${total})`)
  return text
}

interface SavedRun {
  sort: string
  cursor: number
  total: number
  ids: number[]
}

function savedRun(who: Account, deckId: number): SavedRun | null {
  const [row] = serviceRows(
    `SELECT sort_mode, cursor_index, total_cards, card_ids_json FROM cram_sessions
      WHERE user_id = ${userIdOf(who)} AND deck_id = ${deckId} AND filter_mode = 'all'`,
  )
  if (!row) return null
  const [sort, cursor, total, ids] = row.split('|')
  return { sort, cursor: Number(cursor), total: Number(total), ids: JSON.parse(ids) as number[] }
}

test('a shuffled cram run resumes at its card in the same order, Start Fresh replaces it, and nothing is graded', async ({ browser }) => {
  const missing = missingParts()
  test.skip(missing !== null, missing ?? '')
  // Sign-up, sign-in and the first full download of every deck on a busy machine.
  test.setTimeout(300000)

  const who = await createAccount('cram')
  const bridge = await startBridge()
  const context = await browser.newContext()
  try {
    const page = listen(await context.newPage())
    await signInToDecks(page, bridge, who)

    const deckId = Number(serviceRows(`SELECT id FROM decks WHERE title = '${DECK_TITLE}'`)[0])
    const cards = serviceRows(`SELECT id, front FROM cards WHERE deck_id = ${deckId} ORDER BY card_order, id`).map((line) => {
      const cut = line.indexOf('|')
      return { id: Number(line.slice(0, cut)), front: plainText(line.slice(cut + 1)) }
    })
    const frontOf = new Map(cards.map((c) => [c.id, c.front]))
    const deckOrder = cards.map((c) => c.id)
    const total = cards.length
    expect(total).toBeGreaterThan(5)

    const row = await revealDeck(page, deckId)
    await expect.poll(() => rowCounts(row), { timeout: 60000 }).toEqual([Math.min(20, total), 0, 0])
    const countsBefore = await rowCounts(row)

    // First visit: three cards, then away with the fourth on screen.
    await startCram(page, deckId, 'Random Shuffle', 'shuffle')
    const seen: string[] = []
    for (let i = 1; i <= 3; i++) seen.push(await cramOne(page, i, total))
    await expect(badge(page)).toHaveText(`Cram Mode (4/${total})`)
    const fourth = await shownFront(page)

    // The service holds the run: the shuffled ids, the cursor on the fourth card.
    await expect.poll(() => savedRun(who, deckId)?.cursor, { timeout: 30000 }).toBe(3)
    const saved = savedRun(who, deckId)!
    expect(saved.sort).toBe('shuffle')
    expect(saved.total).toBe(total)
    expect([...saved.ids].sort((a, b) => a - b)).toEqual([...deckOrder].sort((a, b) => a - b))
    expect(saved.ids).not.toEqual(deckOrder)
    expect([...seen, fourth]).toEqual(saved.ids.slice(0, 4).map((id) => frontOf.get(id)))

    await page.keyboard.press('Escape')
    await expect(page).toHaveURL(/#\/pulse$/)
    await expect.poll(() => rowCounts(row), { timeout: 30000 }).toEqual(countsBefore)

    // Another computer of the same user finds the run on the service and resumes it at the same
    // card, whatever order was chosen there.
    const otherBridge = await startBridge()
    const otherContext = await browser.newContext()
    try {
      const other = listen(await otherContext.newPage())
      await signInToDecks(other, otherBridge, who)
      await startCram(other, deckId, 'Deck Order', 'order')
      await resumePrompt(other).getByRole('button', { name: 'Resume' }).click()
      await expect(badge(other)).toHaveText(`Cram Mode (4/${total})`)
      expect(await shownFront(other)).toBe(fourth)
    } finally {
      await otherContext.close()
      await otherBridge.stop()
    }

    // Second visit here: the prompt, then the fourth card of the same order.
    await startCram(page, deckId, 'Random Shuffle', 'shuffle')
    const prompt = resumePrompt(page)
    await expect(prompt).toContainText(
      'We found an incomplete cram session for this deck from last time. Would you like to resume where you left off?',
    )
    await prompt.getByRole('button', { name: 'Resume' }).click()
    await expect(prompt).toBeHidden()
    expect(await cramOne(page, 4, total)).toBe(fourth)
    expect(await shownFront(page)).toBe(frontOf.get(saved.ids[4]))
    await expect.poll(() => savedRun(who, deckId)?.cursor, { timeout: 30000 }).toBe(4)
    expect(savedRun(who, deckId)!.ids).toEqual(saved.ids)

    await page.keyboard.press('Escape')
    await expect(page).toHaveURL(/#\/pulse$/)

    // Third visit in deck order: Start Fresh drops the shuffled run and begins at the first card.
    await startCram(page, deckId, 'Deck Order', 'order')
    await prompt.getByRole('button', { name: 'Start Fresh' }).click()
    await expect(prompt).toBeHidden()
    expect(await cramOne(page, 1, total)).toBe(frontOf.get(deckOrder[0]))
    await expect.poll(() => savedRun(who, deckId), { timeout: 30000 }).toEqual({ sort: 'order', cursor: 1, total, ids: deckOrder })

    // To the end: the completion panel, and the saved run is gone on both sides.
    for (let i = 2; i <= total - 1; i++) await cramOne(page, i, total)
    await page.keyboard.press('Space')
    await expect(page.locator('.grade-btn')).toHaveCount(4)
    await page.keyboard.press('3')
    await expect(page.getByRole('heading', { name: 'Cram Session Complete!' })).toBeVisible()
    await expect(page.locator('.complete-stats')).toContainText(`Cards Crammed${total}`)
    await expect.poll(() => savedRun(who, deckId), { timeout: 30000 }).toBeNull()
    expect(bridge.localRows(`SELECT COUNT(*) FROM cram_sessions`)).toEqual(['0'])
    await page.getByRole('button', { name: 'Back to Decks' }).click()
    await expect(page).toHaveURL(/#\/pulse$/)

    // Nothing was graded: no pending action, no local progress change, nothing on the service,
    // and the deck still offers the same work after the library's own sync.
    await revealDeck(page, deckId)
    await expect(page.locator('.sync-indicator')).toHaveAttribute('title', 'Synced with the Dori', { timeout: 60000 })
    expect(await rowCounts(row)).toEqual(countsBefore)
    expect(bridge.localRows(`SELECT COUNT(*) FROM pending_actions`)).toEqual(['0'])
    expect(
      bridge.localRows(`SELECT COUNT(*) FROM card_progress WHERE deck_server_id = ${deckId} AND (reps > 0 OR state <> 0 OR needs_sync <> 0)`),
    ).toEqual(['0'])
    expect(serviceRows(`SELECT COUNT(*) FROM review_log WHERE user_id = ${userIdOf(who)}`)).toEqual(['0'])
    expect(serviceRows(`SELECT COUNT(*) FROM card_progress WHERE user_id = ${userIdOf(who)}`)).toEqual(['0'])
  } finally {
    await context.close()
    await bridge.stop()
  }
})
