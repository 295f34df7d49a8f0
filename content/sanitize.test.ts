import { describe, expect, it } from 'vitest'
import katex from 'katex'
import { cleanText, isDangerousCss, purifyHtml, sanitizeContent, sanitizePreview } from './sanitize'

describe('text-level cleaning (steps 1-10)', () => {
  it.each([
    ['script element, any case', 'a<SCRIPT type="x">alert(1)</script >b', 'ab'],
    ['event handlers', '<img src="a.png" onerror="alert(1)" onLoad=x alt="c">', '<img src="a.png" alt="c">'],
    ['handler-like words in text are text', 'Let one = 5', 'Let one = 5'],
    ['script URL in href', '<a href="JavaScript:alert(1)">x</a>', '<a href="#">x</a>'],
    ['doubled backslash before brackets', '\\\\(x\\\\) and \\\\[y\\\\]', '\\(x\\) and \\[y\\]'],
    ['$$ math keeps both pairs', 'see $$a*b*c$$ now', 'see $$a*b*c$$ now'],
    ['math text is escaped, not parsed as a tag', '\\(a<b\\)', '\\(a&lt;b\\)'],
    ['math is not touched by markdown', '\\(x_1 + y_2\\)', '\\(x_1 + y_2\\)'],
    ['formula elements are not touched by markdown', '<anki-mathjax>a^* + b^* opt_a</anki-mathjax> *x*', '<anki-mathjax>a^* + b^* opt_a</anki-mathjax> <em>x</em>'],
    ['option names', 'opt_b, OPTION_c, optA, opt_e.', 'Option B, Option C, Option A, Option E.'],
    ['option name next to markup', '<b>opt_d</b>', '<b>Option D</b>'],
    ['not a whole word', 'adopt_b optf opt_bb', 'adopt_b optf opt_bb'],
    ['fill-in blanks survive', 'The ____ is _____.', 'The ____ is _____.'],
    ['bold italic', '***wow***', '<strong><em>wow</em></strong>'],
    ['bold over lines', '**two\nlines**', '<strong>two\nlines</strong>'],
    ['italic', 'an *idea* here', 'an <em>idea</em> here'],
    ['italic inside markup', '<p>*hi*</p>', '<p><em>hi</em></p>'],
    ['asterisks inside words stay', 'a*b*c', 'a*b*c'],
    ['underscore italic', 'an _idea_ here', 'an <em>idea</em> here'],
    ['snake case stays', 'snake_case_name', 'snake_case_name'],
    ['markdown link', '[site](https://x.org/a)', '<a href="https://x.org/a" target="_blank" rel="noopener">site</a>'],
    ['markdown script link', '[x](javascript:alert%281%29)', '<a href="#" target="_blank" rel="noopener">x</a>'],
    ['headings', '### three\n## two\n# one\n#tag', '<h3>three</h3>\n<h2>two</h2>\n<h1>one</h1>\n#tag'],
    ['comments and attributes are protected', '<!-- *x* --><img alt="opt_a _b_">', '<!-- *x* --><img alt="opt_a _b_">'],
  ])('%s', (_name, input, expected) => {
    expect(cleanText(input)).toBe(expected)
  })
})

function layoutOf(html: string): { wrapper: HTMLElement | null; root: DocumentFragment } {
  const tpl = document.createElement('template')
  tpl.innerHTML = html
  const first = tpl.content.firstElementChild as HTMLElement | null
  const wrapper = first?.style.getPropertyValue('--dynamic-scale') ? first : null
  return { wrapper, root: tpl.content }
}

describe('sanitizeContent layout', () => {
  it('empty input gives empty text', () => {
    expect(sanitizeContent('')).toBe('')
    expect(sanitizeContent(null)).toBe('')
  })

  it.each([
    [30, '1.4'],
    [70, '1.25'],
    [120, '1.15'],
    [200, null],
    [400, '0.9'],
    [700, '0.8'],
  ])('text of %i characters is scaled by %s', (n, scale) => {
    const { wrapper } = layoutOf(sanitizeContent(`<p>${'x'.repeat(n)}</p>`))
    if (scale === null) {
      expect(wrapper).toBeNull()
    } else {
      expect(wrapper?.getAttribute('style')).toBe(
        `--dynamic-scale: ${scale}; font-size: calc(1.05rem * var(--dynamic-scale)); width: 100%;`,
      )
    }
  })

  it('keeps authored layouts inside the card', () => {
    const html =
      '<div width="300" height="9" style="position: fixed; margin: -5px 4px -2px -7px; overflow: scroll; font-size: 12pt">a</div>' +
      '<span style="position:absolute;font-size:14px;overflow-y:auto">b</span>' +
      '<img src="a.png" width="120" height="80"><smiles-mol smiles="CCO" width="300" height="150"></smiles-mol>'
    const { root } = layoutOf(sanitizeContent(html))
    const div = root.querySelector('div div') as HTMLElement
    expect(div.hasAttribute('width') || div.hasAttribute('height')).toBe(false)
    expect(div.style.position).toBe('relative')
    const margins = [div.style.marginTop, div.style.marginRight, div.style.marginBottom, div.style.marginLeft]
    expect(margins.map((m) => Number.parseFloat(m))).toEqual([0, 4, 0, 0])
    expect(div.style.getPropertyValue('overflow')).toBe('visible')
    expect(div.style.fontSize).toBe('inherit')
    expect(div.style.maxWidth).toBe('100%')
    expect(div.style.boxSizing).toBe('border-box')
    const span = root.querySelector('span') as HTMLElement
    expect(span.style.position).toBe('relative')
    expect(span.style.fontSize).toBe('calc(14px * var(--dynamic-scale))')
    expect(span.style.overflowY).toBe('visible')
    const img = root.querySelector('img') as HTMLImageElement
    expect([img.getAttribute('width'), img.getAttribute('height')]).toEqual(['120', '80'])
    const mol = root.querySelector('smiles-mol') as HTMLElement
    expect(mol.hasAttribute('width') || mol.hasAttribute('height')).toBe(false)
    expect(mol.getAttribute('smiles')).toBe('CCO')
  })

  it('at scale 1 font sizes are left alone', () => {
    const { root } = layoutOf(sanitizeContent(`<p style="font-size: 18px">${'y'.repeat(200)}</p>`))
    expect((root.querySelector('p') as HTMLElement).style.fontSize).toBe('18px')
  })
})

// Every element (also inside templates) must be free of script vectors.
function assertInert(html: string): void {
  const tpl = document.createElement('template')
  tpl.innerHTML = html
  const forbidden = new Set(['script', 'iframe', 'object', 'embed', 'meta', 'base', 'link', 'frame', 'frameset', 'applet'])
  const visit = (root: ParentNode): void => {
    for (const el of Array.from(root.querySelectorAll('*'))) {
      expect(forbidden.has(el.localName), `<${el.localName}> in ${html}`).toBe(false)
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name.toLowerCase().startsWith('on'), `${attr.name} in ${html}`).toBe(false)
        expect(['srcdoc', 'formaction'].includes(attr.name.toLowerCase()), `${attr.name} in ${html}`).toBe(false)
        const v = attr.value.replace(/[\s\u0000-\u001f]/g, '').toLowerCase()
        expect(/^(?:javascript|vbscript):|^data:text\/html/.test(v), `${attr.name}=${attr.value} in ${html}`).toBe(false)
        if (attr.name === 'style') expect(isDangerousCss(attr.value), `style in ${html}`).toBe(false)
        if (attr.name === 'values' || attr.name === 'to' || attr.name === 'from') expect(v).not.toContain('javascript:')
      }
      if (el.localName === 'style') expect(isDangerousCss(el.textContent ?? ''), `style text in ${html}`).toBe(false)
      if (el instanceof HTMLTemplateElement) visit(el.content)
    }
  }
  visit(tpl.content)
}

const XSS_VECTORS = [
  '<img src=x onerror=alert(1)>',
  '<IMG SRC=x OnError = "alert(1)">',
  '<img src=x onerror\n=alert(1)>',
  '<img src=x alt=">" onerror=alert(1)>',
  '<svg/onload=alert(1)>',
  '<body onload=alert(1)>',
  '<details open ontoggle=alert(1)>x</details>',
  '<input autofocus onfocus=alert(1)>',
  '<a href=" JaVaScRiPt:alert(1)">x</a>',
  '<a href="jav&#x09;ascript:alert(1)">x</a>',
  '<a href="&#106;avascript&colon;alert(1)">x</a>',
  '<a href="java\nscript:alert(1)">x</a>',
  '<a href="vbscript:msgbox(1)">x</a>',
  '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>',
  '[x](JAVASCRIPT:alert%281%29)',
  '<svg><script>alert(1)</script></svg>',
  '<svg><script href="data:,alert(1)" /></svg>',
  '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>',
  '<svg><animate attributeName="href" values="javascript:alert(1)"/></svg>',
  '<svg><set attributeName="onload" to="alert(1)"/></svg>',
  '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
  '<math><maction actiontype="statusline" xlink:href="javascript:alert(1)">x</maction></math>',
  '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
  '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
  '<iframe src="javascript:alert(1)"></iframe>',
  '<form action="javascript:alert(1)"><button>go</button></form>',
  '<button formaction="javascript:alert(1)">go</button>',
  '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">',
  '<object data="javascript:alert(1)"></object>',
  '<embed src="javascript:alert(1)">',
  '<base href="javascript:alert(1)//">',
  '<link rel="import" href="data:text/html,<script>alert(1)</script>">',
  '<div style="width: expression(alert(1))">x</div>',
  '<div style="background:url(\'javascript:alert(1)\')">x</div>',
  '<div style="x: e\\78 pression(alert(1))">x</div>',
  '<div style="behavior: url(x.htc)">x</div>',
  '<p>x</p><style>@import \'javascript:alert(1)\';</style>',
  '<style>body{background:url(javascript:alert(1))}</style>',
  '<scr<script>x</script>ipt>alert(1)</script>',
  '<template><img src=x onerror=alert(1)></template>',
  '<smiles-mol smiles="C" onclick="alert(1)"></smiles-mol>',
  '<anki-mathjax onmouseover="alert(1)">x</anki-mathjax>',
  '<img src="x" alt="$$" onerror="alert(1)$$">',
  '<a title="$$"/onmouseover=alert(1) x="$$">x</a>',
]

describe('script vectors come out inert', () => {
  it.each(XSS_VECTORS)('%s', (vector) => {
    assertInert(sanitizeContent(vector))
    assertInert(sanitizePreview(vector))
  })
})

describe('normal card markup survives', () => {
  const card =
    '<p>Rate is <b>fast</b>, <i>x</i><sub>2</sub><sup>3</sup></p>' +
    '<img src="https://media.example.org/cell.png" alt="cell" width="120">' +
    '<img src="data:image/png;base64,iVBORw0KGgo=" alt="dot">' +
    '<a href="https://example.org/ref" target="_blank" rel="noopener">ref</a>' +
    '<smiles-mol smiles="[Na+].[Cl-]"></smiles-mol><smiles-mol smiles="C1=CC=CC=C1"></smiles-mol>' +
    '<anki-mathjax block="true">x^2 &lt; 4</anki-mathjax>' +
    '<span style="color: red">red</span><table><tbody><tr><td>1</td></tr></tbody></table>' +
    '<p>$$E=mc^2$$ and \\(a<b\\)</p>'

  it('keeps text, images, links, molecules, math and styles', () => {
    const tpl = document.createElement('template')
    tpl.innerHTML = sanitizeContent(card)
    const root = tpl.content
    expect(root.querySelector('b')?.textContent).toBe('fast')
    expect(Array.from(root.querySelectorAll('img')).map((i) => i.getAttribute('src'))).toEqual([
      'https://media.example.org/cell.png',
      'data:image/png;base64,iVBORw0KGgo=',
    ])
    const a = root.querySelector('a') as HTMLAnchorElement
    expect([a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')]).toEqual([
      'https://example.org/ref',
      '_blank',
      'noopener',
    ])
    expect(Array.from(root.querySelectorAll('smiles-mol')).map((m) => m.getAttribute('smiles'))).toEqual([
      '[Na+].[Cl-]',
      'C1=CC=CC=C1',
    ])
    const mj = root.querySelector('anki-mathjax') as HTMLElement
    expect([mj.getAttribute('block'), mj.textContent]).toEqual(['true', 'x^2 < 4'])
    expect((root.querySelector('span') as HTMLElement).style.color).toBe('red')
    expect(root.querySelector('td')?.textContent).toBe('1')
    expect(root.textContent).toContain('$$E=mc^2$$ and \\(a<b\\)')
  })

  it('keeps typesetter output intact', () => {
    const out = katex.renderToString('\\frac{a}{b}', { displayMode: true })
    expect(purifyHtml(out)).toBe(out)
  })
})
