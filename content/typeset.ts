// TeX typesetting: the shared options and the string-level pre-render.
import katex, { type KatexOptions, type TrustContext } from 'katex'
import 'katex/contrib/mhchem'

export const ERROR_COLOR = '#E91E63'

export interface MathDelimiter {
  left: string
  right: string
  display: boolean
}

export const MATH_DELIMITERS: readonly MathDelimiter[] = [
  { left: '$$', right: '$$', display: true },
  { left: '$', right: '$', display: false },
  { left: '\\(', right: '\\)', display: false },
  { left: '\\[', right: '\\]', display: true },
]

const MACROS: Readonly<Record<string, string>> = {
  '\\AA': '\\text{Å}',
  '\\degree': '^\\circ',
  '\\L': '\\text{Ł}',
}

function trustCommand(ctx: TrustContext): boolean {
  return !('protocol' in ctx) || ctx.protocol !== 'javascript'
}

/** Shared typesetter options. Macros are copied per call: `\gdef` in one card must not leak into the next. */
export function typesetOptions(displayMode = false): KatexOptions {
  return {
    displayMode,
    throwOnError: false,
    trust: trustCommand,
    strict: false,
    errorColor: ERROR_COLOR,
    macros: { ...MACROS },
  }
}

/** "&lt;" etc. back to characters; the order matters ("&amp;lt;" stays "&lt;"). */
export function unescapeHtml(s: string): string {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
}

/** Typeset one formula to HTML, or null when the typesetter rejects it. */
export function typesetToString(tex: string, displayMode: boolean): string | null {
  try {
    return katex.renderToString(tex, { ...typesetOptions(displayMode), throwOnError: true })
  } catch {
    return null
  }
}

/** Typeset into an element; false when the typesetter rejects the formula. */
export function typesetInto(el: HTMLElement, tex: string, displayMode: boolean): boolean {
  try {
    katex.render(tex, el, { ...typesetOptions(displayMode), throwOnError: true })
    return true
  } catch {
    return false
  }
}

const TYPESET_PH = /XPHKATEX(\d+)XPH/g
const TAG_SPLIT = /(<\/?[A-Za-z!][^>]*>)/

/** Apply `edit` to the text between tags only, never inside a tag's attributes. */
function editText(html: string, edit: (text: string) => string): string {
  return html
    .split(TAG_SPLIT)
    .map((part, i) => (i % 2 === 1 ? part : edit(part)))
    .join('')
}

/**
 * Typeset the formulas found in an HTML text before it is inserted, so most
 * content is already typeset when first shown. Rejected formulas stay as written.
 */
export function prerenderMath(html: string | null | undefined): string {
  if (!html) return ''
  // Typeset output is parked behind placeholders so later patterns never
  // scan it (its MathML annotation repeats the TeX source).
  const done: string[] = []
  const park = (out: string): string => {
    done.push(out)
    return `XPHKATEX${done.length - 1}XPH`
  }
  const typeset = (raw: string, display: boolean): string | null => {
    const out = typesetToString(unescapeHtml(raw).trim(), display)
    return out === null ? null : park(out)
  }

  let s = html.replace(/<anki-mathjax\b([^>]*)>([\s\S]*?)<\/anki-mathjax\s*>/gi, (m, attrs: string, text: string) => {
    const display = /\bblock\s*=\s*["']?true\b/i.test(attrs)
    return typeset(text, display) ?? m
  })
  s = s.replace(/\\\\([()[\]])/g, '\\$1')
  s = editText(s, (text) =>
    text
      .replace(/\\\[([\s\S]*?)\\\]/g, (m, f: string) => typeset(f, true) ?? m)
      .replace(/\$\$([\s\S]*?)\$\$/g, (m, f: string) => typeset(f, true) ?? m)
      .replace(/\\\(([\s\S]*?)\\\)/g, (m, f: string) => typeset(f, false) ?? m)
      .replace(/\((\\[A-Za-z][^)]+)\)/g, (m, f: string) => {
        const out = typeset(f, false)
        return out === null ? m : `(${out})`
      }),
  )
  return s.replace(TYPESET_PH, (m, n: string) => done[Number(n)] ?? m)
}
