// Cards with TeX, chemistry in mhchem notation and a SMILES molecule: written by the content admin
// on the service and studied by a student, or typed into the admin's card editor during a session.
// Each test has a service and host of its own (the host's database belongs to one user).
import { expect, test, type Locator, type Page, type TestInfo } from '@playwright/test'
import { privateStackAvailable, signIn, startPrivateStack, syncIndicator, waitForFullSync, type PrivateStack } from './privateStack'

test.use({ viewport: { width: 1280, height: 800 } })

async function withStack(label: string, body: (s: PrivateStack) => Promise<void>): Promise<void> {
  test.skip(!privateStackAvailable(), 'needs the study service and host bridge builds')
  const s = await startPrivateStack(label)
  try {
    await body(s)
  } finally {
    await s.stop()
  }
}

function organicDeck(s: PrivateStack): { deck: number; card: number } {
  const deck = Number(s.serviceRows("SELECT id FROM decks WHERE title = 'Chemistry::Organic Molecules'")[0])
  // New cards come in card order: this one opens the deck's session.
  const card = Number(s.serviceRows(`SELECT id FROM cards WHERE deck_id = ${deck} ORDER BY card_order, id LIMIT 1`)[0])
  return { deck, card }
}

async function openSession(page: Page, deck: number): Promise<void> {
  await page.keyboard.press('Control+2')
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 30_000 })
  await page.locator(`.deck-row[data-deck="${deck}"] .study-btn`).click()
  await expect(page).toHaveURL(new RegExp(`#/pulse/${deck}$`), { timeout: 30_000 })
}

async function snapshot(page: Page, testInfo: TestInfo, target: Locator, name: string): Promise<void> {
  // Fonts in place before a picture is taken.
  await page.evaluate(() => document.fonts.ready.then(() => undefined))
  const path = testInfo.outputPath(`${name}.png`)
  await target.screenshot({ path })
  await testInfo.attach(name, { path, contentType: 'image/png' })
}

const FRONT = [
  'Combustion of ethanol: \\(\\ce{C2H5OH + 3O2 -> 2CO2 + 3H2O}\\)',
  '$$\\Delta_c H^\\circ = -1367\\,\\mathrm{kJ\\,mol^{-1}}$$',
  '<smiles-mol smiles="CCO"></smiles-mol>',
].join('<br>')
const BACK = '<b>ethanol</b>, \\(\\ce{C2H6O}\\), \\(M = \\frac{46.07\\,\\text{g}}{\\text{mol}}\\)'

/** Typeset output only: no formula left as source, none in the error colour. */
async function expectTypesetCleanly(face: Locator, formulas: number): Promise<void> {
  await expect(face.locator('.katex')).toHaveCount(formulas)
  await expect(face.locator('.katex-error')).toHaveCount(0)
  await expect(face.locator('[style*="#E91E63" i], [style*="rgb(233, 30, 99)"]')).toHaveCount(0)
  const visible = await face.locator('.katex-html').allInnerTexts()
  for (const text of visible) expect(text).not.toMatch(/\\ce|\\frac|\\Delta|\$\$/)
  expect(await face.innerText()).not.toMatch(/\\\(|\\\)|\$\$/)
}

/** The molecule drawn as an SVG of the given size, with bonds and the oxygen's label in it. */
async function expectMolecule(face: Locator, width: number, height: number): Promise<void> {
  const svg = face.locator('smiles-mol > svg')
  await expect(svg).toHaveCount(1)
  await expect(svg).toHaveAttribute('width', String(width))
  await expect(svg).toHaveAttribute('height', String(height))
  await expect(face.locator('.smiles-error')).toHaveCount(0)
  expect(await svg.locator('line, path, polygon').count()).toBeGreaterThanOrEqual(2)
  await expect(svg.locator('text')).toContainText(['O'])
  const box = await svg.boundingBox()
  expect(box!.width).toBeGreaterThan(width / 2)
  expect(box!.height).toBeGreaterThan(height / 2)
}

/** mhchem: the reaction arrow and the subscripted counts of the equation. */
async function expectEquation(face: Locator): Promise<void> {
  const equation = face.locator('.katex').first()
  await expect(equation.locator('.x-arrow')).toHaveCount(1)
  expect(await equation.locator('.msupsub').count()).toBeGreaterThanOrEqual(4)
}

test("a card the admin wrote on the service is typeset and drawn in the student's session", async ({ page }, testInfo) => {
  test.setTimeout(180_000)
  await withStack('e2e-rich-content', async (s) => {
    const { deck, card } = organicDeck(s)
    const admin = await s.client(s.admin)
    await admin.request('PUT', `/api/mobile/admin/card/${card}/`, { front_html: FRONT, back_html: BACK })

    const start = Date.now()
    await signIn(page, s.url, s.student)
    await waitForFullSync(page, start)
    await openSession(page, deck)

    const front = page.locator('.card-shell .face.front .face-inner')
    await expect(front).toHaveClass(/revealed/, { timeout: 30_000 })
    await expect(front).toContainText('Combustion of ethanol')
    await expectTypesetCleanly(front, 2)
    await expect(front.locator('.katex-display')).toHaveCount(1)
    await expectEquation(front)
    await expectMolecule(front, 200, 200)
    await snapshot(page, testInfo, page.locator('.card-shell'), 'rich-content-front')

    await page.keyboard.press('Space')
    const back = page.locator('.card-shell .face.back .face-inner')
    await expect(back).toHaveClass(/revealed/, { timeout: 30_000 })
    await expect(back).toContainText('ethanol')
    await expectTypesetCleanly(back, 2)
    await expect(back.locator('.mfrac')).toHaveCount(1)
    await snapshot(page, testInfo, page.locator('.card-shell'), 'rich-content-card')
  })
})

test("the admin's editor previews the typed card, and the saved card is typeset in the session and reaches the service", async ({ page }, testInfo) => {
  test.setTimeout(180_000)
  await withStack('e2e-rich-editor', async (s) => {
    const { deck, card } = organicDeck(s)
    // A size on the molecule: the editor's preview keeps it, the study card's layout pass drops it.
    const typed = FRONT.replace('<smiles-mol smiles="CCO">', '<smiles-mol smiles="CCO" width="320" height="160">')

    const start = Date.now()
    await signIn(page, s.url, s.admin)
    await waitForFullSync(page, start)
    await openSession(page, deck)
    await expect(page.locator('.card-shell .face.front .face-inner')).toHaveClass(/revealed/, { timeout: 30_000 })
    await page.getByTitle('Open Editor').click()
    const editor = page.getByRole('dialog')
    await expect(editor.getByText(`Card #${card}`)).toBeVisible()
    await editor.getByLabel('FRONT HTML').fill(typed)
    await editor.getByLabel('BACK HTML').fill(BACK)

    const [frontPreview, backPreview] = [editor.locator('.editor-preview').nth(0), editor.locator('.editor-preview').nth(1)]
    await expect(frontPreview).toHaveClass(/revealed/)
    await expect(frontPreview.locator('.katex')).toHaveCount(2, { timeout: 30_000 })
    await expectTypesetCleanly(frontPreview, 2)
    await expectEquation(frontPreview)
    await expectMolecule(frontPreview, 320, 160)
    await expectTypesetCleanly(backPreview, 2)
    await snapshot(page, testInfo, editor, 'rich-content-editor')

    await editor.getByRole('button', { name: 'Save Card' }).click()
    await expect(editor).toHaveCount(0)
    const front = page.locator('.card-shell .face.front .face-inner')
    await expect(front).toContainText('Combustion of ethanol')
    await expectTypesetCleanly(front, 2)
    await expectEquation(front)
    await expectMolecule(front, 200, 200)

    // The edit is queued; leaving and syncing sends it.
    await page.keyboard.press('Escape')
    await expect(page).toHaveURL(/#\/pulse$/, { timeout: 30_000 })
    await expect(async () => {
      await syncIndicator(page).click()
      await expect.poll(() => s.serviceRows(`SELECT front FROM cards WHERE id = ${card}`).join('\n'), { timeout: 10_000 }).toBe(typed)
    }).toPass({ timeout: 60_000 })
    expect(s.serviceRows(`SELECT back FROM cards WHERE id = ${card}`).join('\n')).toBe(BACK)
  })
})
