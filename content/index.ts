// Public entry of the content pipeline: sanitise → pre-render math → insert
// into a `math-cloak` element → `typesetAndReveal` once displayed.
import 'katex/dist/katex.min.css'
import './content.css'

export { sanitizeContent, sanitizePreview, purifyHtml } from './sanitize'
export { prerenderMath, typesetToString, unescapeHtml, typesetOptions, MATH_DELIMITERS, ERROR_COLOR } from './typeset'
export { renderRichContent, renderMolecules, typesetAndReveal, markMathReady } from './render'
export { default as WhiteboardPanel } from './WhiteboardPanel.vue'
export { default as VespinLightbox } from './VespinLightbox.vue'
export { default as VespinModal } from './VespinModal.vue'
