// A card written by the content admin with TeX, chemistry in mhchem notation and a SMILES molecule
// reaches a student through the study service and is typeset and drawn in the study session.
import { expect, test, type Locator } from '@playwright/test'
import { privateStackAvailable, signIn, startPrivateStack, waitForFullSync, type PrivateStack } from './privateStack'

test.use({ viewport: { width: 1280, height: 800 } })

let stack: PrivateStack | null = null

test.beforeAll(async () => {
  if (privateStackAvailable()) stack = await startPrivateStack('e2e-rich-content')
})

test.afterAll(async () => {
  await stack?.stop()
})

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

test('a card with TeX, mhchem and a SMILES molecule is typeset and drawn in the study session', async ({ page }, testInfo) => {
  test.skip(!stack, 'needs the study service and host bridge builds')
  const s = stack!
  test.setTimeout(180_000)
  const snapshot = async (name: string) => {
    const path = testInfo.outputPath(`${name}.png`)
    await page.locator('.card-shell').screenshot({ path })
    await testInfo.attach(name, { path, contentType: 'image/png' })
  }

  // The admin rewrites the deck's first card on the service, as the card editor does.
  const deck = Number(s.serviceRows("SELECT id FROM decks WHERE title = 'Chemistry::Organic Molecules'")[0])
  const card = Number(s.serviceRows(`SELECT id FROM cards WHERE deck_id = ${deck} ORDER BY card_order, id LIMIT 1`)[0])
  const admin = await s.client(s.admin)
  await admin.request('PUT', `/api/mobile/admin/card/${card}/`, { front_html: FRONT, back_html: BACK })

  const start = Date.now()
  await signIn(page, s.url, s.student)
  await waitForFullSync(page, start)
  await page.keyboard.press('Control+2')
  await expect(page).toHaveURL(/#\/pulse$/, { timeout: 30_000 })
  await page.locator(`.deck-row[data-deck="${deck}"] .study-btn`).click()
  await expect(page).toHaveURL(new RegExp(`#/pulse/${deck}$`), { timeout: 30_000 })

  const front = page.locator('.card-shell .face.front .face-inner')
  await expect(front).toHaveClass(/revealed/, { timeout: 30_000 })
  await expect(front).toContainText('Combustion of ethanol')
  await expectTypesetCleanly(front, 2)
  await expect(front.locator('.katex-display')).toHaveCount(1)
  // mhchem: the reaction arrow and the subscripted counts of the equation.
  const equation = front.locator('.katex').first()
  await expect(equation.locator('.x-arrow')).toHaveCount(1)
  expect(await equation.locator('.msupsub').count()).toBeGreaterThanOrEqual(4)

  // The molecule: an SVG of the default size with bonds and the oxygen's label drawn in it.
  const svg = front.locator('smiles-mol > svg')
  await expect(svg).toHaveCount(1)
  await expect(svg).toHaveAttribute('width', '200')
  await expect(front.locator('.smiles-error')).toHaveCount(0)
  expect(await svg.locator('line, path, polygon').count()).toBeGreaterThanOrEqual(2)
  await expect(svg.locator('text')).toContainText(['O'])
  const box = await svg.boundingBox()
  expect(box!.width).toBeGreaterThan(100)
  expect(box!.height).toBeGreaterThan(100)

  // Fonts in place before a picture is taken.
  await page.evaluate(() => document.fonts.ready.then(() => undefined))
  await snapshot('rich-content-front')

  await page.keyboard.press('Space')
  const back = page.locator('.card-shell .face.back .face-inner')
  await expect(back).toHaveClass(/revealed/, { timeout: 30_000 })
  await expect(back).toContainText('ethanol')
  await expectTypesetCleanly(back, 2)
  await expect(back.locator('.mfrac')).toHaveCount(1)

  await snapshot('rich-content-card')
})
