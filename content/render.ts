// In-place rendering of a displayed content element: leftover math,
// formula fitting, molecules and the reveal of cloaked content.
import katex from 'katex'
import renderMathInElement from 'katex/contrib/auto-render'
import SmilesDrawer from 'smiles-drawer'
import { ERROR_COLOR, MATH_DELIMITERS, typesetInto, typesetOptions, unescapeHtml } from './typeset'

const SVG_NS = 'http://www.w3.org/2000/svg'
const IGNORED_TAGS = ['script', 'noscript', 'style', 'textarea', 'pre', 'code', 'option']
const DEFAULT_MOLECULE_SIZE = 200

/** Boot step: the typesetter is bundled, so it is ready as soon as the page runs. */
export async function markMathReady(): Promise<void> {
  console.log(`[Content] Math typesetter ready (KaTeX ${katex.version})`)
}

function replaceMathElements(root: HTMLElement): void {
  for (const node of Array.from(root.querySelectorAll('anki-mathjax'))) {
    const display = (node.getAttribute('block') ?? '').toLowerCase() === 'true'
    const tex = unescapeHtml(node.textContent ?? '').trim()
    const span = document.createElement('span')
    span.className = display ? 'math-display' : 'math-inline'
    if (!typesetInto(span, tex, display)) {
      span.textContent = display ? `$$${tex}$$` : `\\(${tex}\\)`
      span.style.color = ERROR_COLOR
    }
    node.replaceWith(span)
  }
}

function autoRender(root: HTMLElement): void {
  try {
    renderMathInElement(root, {
      ...typesetOptions(),
      delimiters: MATH_DELIMITERS,
      ignoredTags: IGNORED_TAGS,
      // Already typeset output is never scanned again.
      ignoredClasses: ['katex'],
    })
  } catch (err) {
    console.warn('[Content] Math auto-render failed:', err)
  }
}

/** Font size (in %) that makes a formula of width f fit a box of width w, or null when it fits. */
export function fitFontSize(w: number, f: number): string | null {
  if (!(w > 0) || !(f > w)) return null
  return `${((w - 8) / f) * 100}%`
}

function fitFormulas(root: HTMLElement): void {
  const w = root.clientWidth
  if (!(w > 0)) return
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('.katex-display, .katex'))) {
    if (el.classList.contains('katex') && el.parentElement?.classList.contains('katex-display')) continue
    el.style.fontSize = ''
    const f = Math.max(el.scrollWidth, el.getBoundingClientRect().width)
    const size = fitFontSize(w, f)
    if (size) el.style.fontSize = size
  }
}

function moleculeSize(attr: string | null): number {
  const n = Number.parseInt(attr ?? '', 10)
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_MOLECULE_SIZE
}

function moleculeFailed(svg: SVGSVGElement, smiles: string, err: unknown): void {
  console.error(`[Content] Could not draw molecule "${smiles}":`, err)
  const span = document.createElement('span')
  span.className = 'smiles-error'
  span.textContent = `[Molecule: ${smiles}]`
  span.style.color = ERROR_COLOR
  span.style.fontSize = '0.9rem'
  svg.replaceWith(span)
}

/** Draw every `smiles-mol` not drawn yet. Safe to call repeatedly. */
export function renderMolecules(root: HTMLElement | null | undefined): void {
  if (!root) return
  if (typeof SmilesDrawer?.SvgDrawer !== 'function' || typeof SmilesDrawer.parse !== 'function') {
    console.warn('[Content] Molecule drawer not available')
    return
  }
  const theme = document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark'
  for (const mol of Array.from(root.querySelectorAll('smiles-mol'))) {
    const smiles = (mol.getAttribute('smiles') ?? '').trim()
    // A placeholder from an earlier failure counts as drawn, so repeats add nothing.
    if (!smiles || mol.querySelector(':scope > svg, :scope > .smiles-error')) continue
    const width = moleculeSize(mol.getAttribute('width'))
    const height = moleculeSize(mol.getAttribute('height'))
    const svg = document.createElementNS(SVG_NS, 'svg')
    svg.setAttribute('width', String(width))
    svg.setAttribute('height', String(height))
    svg.setAttribute('style', 'max-width: 100%; height: auto; display: block; margin: 10px auto;')
    mol.appendChild(svg)
    try {
      const drawer = new SmilesDrawer.SvgDrawer({ width, height, bondThickness: 1.5, fontSizeLarge: 12, fontSizeSmall: 8 })
      let failure: unknown = null
      SmilesDrawer.parse(
        smiles,
        (tree) => drawer.draw(tree, svg, theme),
        (err) => {
          failure = err ?? new Error('unreadable SMILES')
        },
      )
      if (failure) moleculeFailed(svg, smiles, failure)
    } catch (err) {
      moleculeFailed(svg, smiles, err)
    }
  }
}

/** Typeset what is left in a displayed element, fit wide formulas, draw molecules. */
export function renderRichContent(root: HTMLElement | null | undefined): void {
  if (!root) return
  replaceMathElements(root)
  autoRender(root)
  fitFormulas(root)
  // Widths measured before the math fonts arrive are too small; measure again then.
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined
  if (fonts && fonts.status === 'loading') void fonts.ready.then(() => fitFormulas(root))
  renderMolecules(root)
}

/** Render, then lift the cloak from the element and its cloaked descendants. */
export function typesetAndReveal(root: HTMLElement | null | undefined): void {
  if (!root) return
  renderRichContent(root)
  root.classList.add('revealed')
  for (const el of Array.from(root.querySelectorAll('.math-cloak'))) el.classList.add('revealed')
}
