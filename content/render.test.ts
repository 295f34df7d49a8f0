import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fitFontSize, markMathReady, renderMolecules, renderRichContent, typesetAndReveal } from './render'

function host(html: string): HTMLElement {
  const el = document.createElement('div')
  el.className = 'rendered-html math-cloak'
  el.innerHTML = html
  document.body.appendChild(el)
  return el
}

beforeEach(() => {
  // jsdom has no canvas; the drawer measures nothing and draws SVG anyway.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
})

afterEach(() => {
  document.body.innerHTML = ''
  document.documentElement.removeAttribute('data-theme')
  vi.restoreAllMocks()
})

describe('renderRichContent', () => {
  it('does nothing without an element', () => {
    expect(() => renderRichContent(null)).not.toThrow()
    expect(() => typesetAndReveal(undefined)).not.toThrow()
    expect(() => renderMolecules(null)).not.toThrow()
  })

  it('typesets leftover math elements, with a readable fallback in the error colour', () => {
    const el = host('<anki-mathjax block="true">x &amp;lt; 1</anki-mathjax><anki-mathjax>\\frac{1}{</anki-mathjax><anki-mathjax block="true">\\sqrt{</anki-mathjax>')
    renderRichContent(el)
    const spans = Array.from(el.children) as HTMLElement[]
    expect(spans.map((s) => s.className)).toEqual(['math-display', 'math-inline', 'math-display'])
    expect(spans[0].querySelector('.katex-display annotation')?.textContent).toBe('x < 1')
    expect(spans[1].textContent).toBe('\\(\\frac{1}{\\)')
    expect(spans[2].textContent).toBe('$$\\sqrt{$$')
    expect(spans[1].style.color).toBe('rgb(233, 30, 99)')
  })

  it('auto-renders all four delimiters but skips code and already typeset output', () => {
    const el = host('<p>$$a$$ \\(b\\) \\[c\\] price $5 and $10</p><code>$d$</code>')
    renderRichContent(el)
    const found = Array.from(el.querySelectorAll('.katex annotation')).map((a) => a.textContent)
    expect(found).toEqual(['a', 'b', 'c', '5 and '])
    expect(el.querySelector('code')?.textContent).toBe('$d$')
    const before = el.innerHTML
    renderRichContent(el)
    expect(el.innerHTML).toBe(before)
  })

  it('shows a TeX error in the error colour instead of failing', () => {
    const el = host('<p>$\\frac{1}{$ ok</p>')
    expect(() => renderRichContent(el)).not.toThrow()
    expect(el.textContent).toContain('ok')
  })

  it('typesetAndReveal reveals the element and its cloaked children even without math', () => {
    const el = host('<div class="math-cloak">plain</div><div class="math-cloak"><span class="math-cloak">x</span></div>')
    typesetAndReveal(el)
    expect(el.classList.contains('revealed')).toBe(true)
    expect(Array.from(el.querySelectorAll('.math-cloak')).every((c) => c.classList.contains('revealed'))).toBe(true)
  })
})

describe('fitFontSize', () => {
  it.each([
    [208, 400, '50%'],
    [300, 300, null],
    [300, 120, null],
    [0, 500, null],
  ])('box %i, formula %i → %s', (w, f, expected) => {
    expect(fitFontSize(w, f)).toBe(expected)
  })
})

describe('renderMolecules', () => {
  it('draws ethanol into a 200 × 200 SVG, also for a non-numeric width, and only once', () => {
    const el = host('<smiles-mol smiles="CCO"></smiles-mol><smiles-mol smiles="CCO" width="wide" height="120"></smiles-mol>')
    renderMolecules(el)
    const svgs = Array.from(el.querySelectorAll('smiles-mol > svg'))
    expect(svgs.map((s) => [s.getAttribute('width'), s.getAttribute('height')])).toEqual([
      ['200', '200'],
      ['200', '120'],
    ])
    // Drawn: the drawer filled the SVG with bonds and atom labels.
    expect(svgs[0].querySelectorAll('line, path, text').length).toBeGreaterThan(0)
    expect((svgs[0] as SVGElement).getAttribute('style')).toContain('max-width: 100%')
    renderMolecules(el)
    expect(el.querySelectorAll('svg')).toHaveLength(2)
  })

  it('draws in the light theme only when the document asks for it', () => {
    const drawn = (theme: string | null): string => {
      if (theme) document.documentElement.setAttribute('data-theme', theme)
      else document.documentElement.removeAttribute('data-theme')
      const el = host('<smiles-mol smiles="CCO"></smiles-mol>')
      renderMolecules(el)
      return el.querySelector('svg line')?.getAttribute('stroke') ?? ''
    }
    const dark = drawn(null)
    expect(dark).not.toBe('')
    expect(drawn('dark')).toBe(dark)
    expect(drawn('light')).not.toBe(dark)
  })

  it('shows a readable placeholder for an unreadable SMILES string, once', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const el = host('<smiles-mol smiles="C1CC(("></smiles-mol><smiles-mol smiles=""></smiles-mol><p>rest</p>')
    renderMolecules(el)
    renderMolecules(el)
    const spans = el.querySelectorAll('smiles-mol span')
    expect(spans).toHaveLength(1)
    expect(spans[0].textContent).toBe('[Molecule: C1CC((]')
    expect((spans[0] as HTMLElement).style.color).toBe('rgb(233, 30, 99)')
    expect((spans[0] as HTMLElement).style.fontSize).toBe('0.9rem')
    expect(el.querySelector('svg')).toBeNull()
    expect(error).toHaveBeenCalledWith(expect.stringContaining('C1CC(('), expect.anything())
  })
})

describe('markMathReady', () => {
  it('resolves at once and logs', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    await expect(markMathReady()).resolves.toBeUndefined()
    expect(log).toHaveBeenCalledOnce()
  })
})
