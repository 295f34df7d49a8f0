// Card and question HTML from authors: a text-level cleaner that also applies
// light markdown and normalises layout, followed by a DOM-based sanitiser so
// that nothing the regular expressions miss can run script.
import createDOMPurify, { type Config } from 'dompurify'

const PH_MATH = 'XPHMATHBLOCK'
const PH_TAG = 'XPHHTMLTAG'
const PH_BLANK = 'XPHDASHBLOCK'
const PH_END = 'XPH'

// Placeholders are words themselves; treat their edges as word boundaries so
// that markup right next to a word (`<b>opt_b</b>`) does not hide it.
const LEFT_EDGE = '(?:(?<=XPH)|(?<![A-Za-z0-9_]))'
const RIGHT_EDGE = '(?=XPH[A-Z]+\\d+XPH|[^A-Za-z0-9_]|$)'

const SCRIPT_URL = /^\s*javascript\s*:/i

/** Stash every match of `re` behind numbered placeholders. */
function protect(text: string, re: RegExp, prefix: string, store: string[]): string {
  return text.replace(re, (m) => {
    store.push(m)
    return `${prefix}${store.length - 1}${PH_END}`
  })
}

function restore(text: string, prefix: string, store: string[], map: (s: string) => string = (s) => s): string {
  const re = new RegExp(`${prefix}(\\d+)${PH_END}`, 'g')
  return text.replace(re, (m, n: string) => {
    const original = store[Number(n)]
    return original === undefined ? m : map(original)
  })
}

const TAG_RE = /<\/?[A-Za-z][^>]*>/g

function inTags(html: string, edit: (tag: string) => string): string {
  return html.replace(TAG_RE, edit)
}

/** Steps 1-3: script elements, event-handler attributes, script URLs in href. */
export function stripScriptMarkup(html: string): string {
  let s = html.replace(/<script\b[^>]*>[\s\S]*?<\/script\s*>/gi, '')
  s = inTags(s, (tag) => tag.replace(/\s+on[\w-]*\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi, ''))
  s = inTags(s, (tag) =>
    tag.replace(/\bhref\s*=\s*(?:"\s*javascript\s*:[^"]*"|'\s*javascript\s*:[^']*'|javascript\s*:[^\s>]*)/gi, 'href="#"'),
  )
  return s
}

/** Step 8: opt_b, option_c, optA → "Option B" etc. */
export function expandOptionNames(text: string): string {
  const re = new RegExp(`${LEFT_EDGE}(?:(?:option|opt)_([a-e])|opt([a-e]))${RIGHT_EDGE}`, 'gi')
  return text.replace(re, (_m, a: string | undefined, b: string | undefined) => `Option ${(a ?? b ?? '').toUpperCase()}`)
}

function escapeAttr(s: string): string {
  return s.replace(/"/g, '&quot;')
}

/** Step 9: bold/italic, links and headings. */
export function applyLightMarkdown(text: string): string {
  let s = text.replace(/\*\*\*([\s\S]+?)\*\*\*/g, (_m, t: string) => `<strong><em>${t}</em></strong>`)
  s = s.replace(/\*\*([\s\S]+?)\*\*/g, (_m, t: string) => `<strong>${t}</strong>`)
  const star = new RegExp(`(?:(?<=XPH)|(?<![*A-Za-z0-9_]))\\*([^*\\n]+)\\*(?=XPH[A-Z]+\\d+XPH|[^*A-Za-z0-9_]|$)`, 'g')
  s = s.replace(star, (_m, t: string) => `<em>${t}</em>`)
  const under = new RegExp(`${LEFT_EDGE}_([^_\\n]+)_${RIGHT_EDGE}`, 'g')
  s = s.replace(under, (_m, t: string) => `<em>${t}</em>`)
  s = s.replace(/\[([^\]\n]+)\]\(([^)\s]+)\)/g, (_m, label: string, url: string) => {
    const href = SCRIPT_URL.test(url) ? '#' : escapeAttr(url)
    return `<a href="${href}" target="_blank" rel="noopener">${label}</a>`
  })
  s = s.replace(/^###[ \t]+([^\n]*)$/gm, (_m, t: string) => `<h3>${t}</h3>`)
  s = s.replace(/^##[ \t]+([^\n]*)$/gm, (_m, t: string) => `<h2>${t}</h2>`)
  s = s.replace(/^#[ \t]+([^\n]*)$/gm, (_m, t: string) => `<h1>${t}</h1>`)
  return s
}

// Math goes back as text: angle brackets and quotes are escaped so a formula
// such as a<b is not read as a tag. Both consumers decode these entities.
function mathAsText(tex: string): string {
  return tex.replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;')
}

/** Steps 1-10: the text-level cleaner, before layout normalisation. */
export function cleanText(html: string): string {
  let s = stripScriptMarkup(html)
  s = s.replace(/\\\\([()[\]])/g, '\\$1')

  const math: string[] = []
  // A formula element's text is TeX too: markdown must not reach it.
  s = s.replace(/(<anki-mathjax\b[^>]*>)([\s\S]*?)(<\/anki-mathjax\s*>)/gi, (_m, open: string, tex: string, close: string) => {
    math.push(tex)
    return `${open}${PH_MATH}${math.length - 1}${PH_END}${close}`
  })
  s = protect(s, /\$\$[\s\S]*?\$\$/g, PH_MATH, math)
  s = protect(s, /\\\([^\n]*?\\\)/g, PH_MATH, math)
  s = protect(s, /\\\[[^\n]*?\\\]/g, PH_MATH, math)

  const tags: string[] = []
  s = protect(s, /<!--[\s\S]*?-->|<\/?[A-Za-z!][^>]*>/g, PH_TAG, tags)

  const blanks: string[] = []
  s = protect(s, /_{2,}/g, PH_BLANK, blanks)

  s = expandOptionNames(s)
  s = applyLightMarkdown(s)

  s = restore(s, PH_BLANK, blanks)
  s = restore(s, PH_TAG, tags)
  return restore(s, PH_MATH, math, mathAsText)
}

// ---------------------------------------------------------------------------
// DOM-based pass

// CSS that can reach script in some engines, after undoing comments and escapes.
const DANGEROUS_CSS = /expression\s*\(|javascript\s*:|vbscript\s*:|behavior\s*:|-moz-binding|@import/i

function normaliseCss(css: string): string {
  return css
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\\([0-9a-fA-F]{1,6})\s?/g, (_m, hex: string) => String.fromCodePoint(Number.parseInt(hex, 16) || 0xfffd))
    .replace(/\\/g, '')
}

export function isDangerousCss(css: string): boolean {
  return DANGEROUS_CSS.test(normaliseCss(css))
}

const PURIFY_CONFIG: Config = {
  // Custom content elements, typesetter MathML and link targets are kept.
  ADD_TAGS: ['smiles-mol', 'anki-mathjax', 'semantics', 'annotation'],
  ADD_ATTR: ['target', 'smiles', 'block', 'encoding'],
  // SMILES strings are not addresses; keep them verbatim.
  ADD_URI_SAFE_ATTR: ['smiles', 'block'],
  // Without this a leading <style> is hoisted into <head> and lost.
  FORCE_BODY: true,
}

type Purifier = ReturnType<typeof createDOMPurify>
let purifier: Purifier | null = null

function getPurifier(): Purifier {
  if (purifier) return purifier
  const p = createDOMPurify(window)
  p.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName === 'style' && isDangerousCss(data.attrValue)) data.keepAttr = false
  })
  p.addHook('uponSanitizeElement', (node, data) => {
    if (data.tagName === 'style' && isDangerousCss(node.textContent ?? '')) node.textContent = ''
  })
  purifier = p
  return p
}

/** DOM-based sanitising of an HTML fragment. */
export function purifyHtml(html: string): string {
  if (!html) return ''
  return getPurifier().sanitize(html, PURIFY_CONFIG) as string
}

// ---------------------------------------------------------------------------
// Step 11: layout normalisation

export function layoutScale(visibleLength: number): number {
  if (visibleLength < 50) return 1.4
  if (visibleLength < 100) return 1.25
  if (visibleLength < 150) return 1.15
  if (visibleLength < 300) return 1
  if (visibleLength < 500) return 0.9
  return 0.8
}

const MARGINS = ['margin-left', 'margin-top', 'margin-right', 'margin-bottom'] as const
const OVERFLOWS = ['overflow', 'overflow-x', 'overflow-y'] as const

function normaliseElement(el: Element, scale: number): void {
  if (el.localName !== 'img') {
    el.removeAttribute('width')
    el.removeAttribute('height')
  }
  const style = (el as HTMLElement).style as CSSStyleDeclaration | undefined
  if (!style) return
  const position = style.getPropertyValue('position')
  if (position === 'fixed' || position === 'absolute') style.setProperty('position', 'relative')
  for (const side of MARGINS) {
    if (Number.parseFloat(style.getPropertyValue(side)) < 0) style.setProperty(side, '0')
  }
  for (const prop of OVERFLOWS) {
    const v = style.getPropertyValue(prop)
    if (v === 'scroll' || v === 'auto') style.setProperty(prop, 'visible')
  }
  const fontSize = style.getPropertyValue('font-size').trim()
  if (/(?:pt|cm)$/i.test(fontSize)) {
    style.setProperty('font-size', 'inherit')
  } else if (fontSize && scale !== 1) {
    style.setProperty('font-size', `calc(${fontSize} * var(--dynamic-scale))`)
  }
  style.setProperty('max-width', '100%')
  style.setProperty('box-sizing', 'border-box')
}

/** Step 11: keep authored layouts inside the card and scale by text length. */
export function normaliseLayout(html: string): string {
  // A template's content is inert: images do not load while we work on it.
  const tpl = document.createElement('template')
  tpl.innerHTML = html
  const scale = layoutScale((tpl.content.textContent ?? '').trim().length)
  for (const el of Array.from(tpl.content.querySelectorAll('*'))) normaliseElement(el, scale)
  const out = tpl.innerHTML
  if (scale === 1) return out
  return `<div style="--dynamic-scale: ${scale}; font-size: calc(1.05rem * var(--dynamic-scale)); width: 100%;">${out}</div>`
}

/** Author HTML → safe, normalised HTML ready for `prerenderMath`. */
export function sanitizeContent(html: string | null | undefined): string {
  if (!html) return ''
  return normaliseLayout(purifyHtml(cleanText(html)))
}

/** The lighter clean used by editor previews: scripts only, no markdown or layout. */
export function sanitizePreview(html: string | null | undefined): string {
  if (!html) return ''
  return purifyHtml(stripScriptMarkup(html))
}
