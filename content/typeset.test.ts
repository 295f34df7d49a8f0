import { describe, expect, it } from 'vitest'
import { prerenderMath, typesetToString, unescapeHtml } from './typeset'
import { sanitizeContent } from './sanitize'

function parse(html: string): DocumentFragment {
  const tpl = document.createElement('template')
  tpl.innerHTML = html
  return tpl.content
}

/** TeX sources of the typeset formulas, with whether each is display math. */
function formulas(html: string): Array<[string, boolean]> {
  return Array.from(parse(html).querySelectorAll('.katex')).map((k) => [
    k.querySelector('annotation')?.textContent ?? '',
    k.parentElement?.classList.contains('katex-display') ?? false,
  ])
}

describe('prerenderMath', () => {
  it('empty input gives empty text', () => {
    expect(prerenderMath('')).toBe('')
    expect(prerenderMath(undefined)).toBe('')
  })

  it.each([
    ['\\[ a^2 \\]', [['a^2', true]]],
    ['$$\nE = mc^2\n$$', [['E = mc^2', true]]],
    ['so \\(x &lt; y\\) holds', [['x < y', false]]],
    ['\\\\(z\\\\)', [['z', false]]],
    ['<anki-mathjax block="true">\\sqrt{2}</anki-mathjax>', [['\\sqrt{2}', true]]],
    ['<ANKI-MATHJAX>a &lt; b</ANKI-MATHJAX>', [['a < b', false]]],
    ['(\\alpha + \\beta) and (word) and (\\a)', [['\\alpha + \\beta', false]]],
    ['$$a$$ then \\(b\\) then \\[c\\]', [['c', true], ['a', true], ['b', false]]],
  ])('%s', (input, expected) => {
    const out = prerenderMath(input)
    expect(formulas(out).sort()).toEqual([...(expected as Array<[string, boolean]>)].sort())
  })

  it('keeps the parentheses around a bare TeX command formula', () => {
    const text = parse(prerenderMath('(\\alpha + \\beta)')).firstChild?.textContent
    expect(text).toBe('(')
    expect(parse(prerenderMath('(\\alpha + \\beta)')).lastChild?.textContent).toBe(')')
  })

  it('typesets mhchem and the unit macros', () => {
    const out = prerenderMath('\\(\\ce{H2SO4 -> 2H+ + SO4^2-}\\) at \\(\\pu{25 \\degree C}\\), \\(1\\,\\AA\\)')
    const root = parse(out)
    expect(root.querySelectorAll('.katex')).toHaveLength(3)
    expect(root.querySelector('.katex-error')).toBeNull()
    const shown = Array.from(root.querySelectorAll('.katex-html')).map((k) => k.textContent)
    expect(shown[0]).toContain('SO')
    expect(shown[1]).toContain('∘')
    expect(shown[2]).toContain('˚')
  })

  it('leaves a broken formula as written without throwing', () => {
    const input = 'bad \\(\\frac{1}{\\) and $$\\unknowncmd{x}$$ and <anki-mathjax>\\sqrt{</anki-mathjax>'
    let out = ''
    expect(() => (out = prerenderMath(input))).not.toThrow()
    expect(out).toBe(input)
  })

  it('never typesets inside attributes', () => {
    const input = '<img alt="$$x$$" src="a.png"> $$y$$'
    const root = parse(prerenderMath(input))
    expect(root.querySelector('img')?.getAttribute('alt')).toBe('$$x$$')
    expect(root.querySelectorAll('.katex')).toHaveLength(1)
  })

  it('does not rescan typeset output', () => {
    // The MathML annotation of the first formula repeats "(\alpha x)".
    const out = prerenderMath('$$f(\\alpha x)$$')
    expect(parse(out).querySelectorAll('.katex')).toHaveLength(1)
  })

  it('refuses script URLs but honours others', () => {
    expect(typesetToString('\\href{javascript:alert(1)}{x}', false)).not.toContain('href="javascript')
    expect(typesetToString('\\href{https://example.org}{x}', false)).toContain('href="https://example.org"')
  })

  it('$$ display math survives the sanitiser and is typeset', () => {
    const out = prerenderMath(sanitizeContent('<p>Energy: $$E = mc^2$$</p>'))
    expect(formulas(out)).toEqual([['E = mc^2', true]])
  })

  it('a formula with a bare less-than survives the sanitiser', () => {
    const out = prerenderMath(sanitizeContent('<p>\\(a<b\\) and text</p>'))
    expect(formulas(out)).toEqual([['a<b', false]])
  })
})

describe('unescapeHtml', () => {
  it('decodes in the fixed order', () => {
    expect(unescapeHtml('&lt;a&gt; &amp;lt; &quot;q&quot; &#39;s&#39;')).toBe('<a> &lt; "q" \'s\'')
  })
})
