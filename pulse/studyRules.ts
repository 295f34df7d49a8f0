// Small decisions of the study page: cloze detection, colours, combo, speed, the grade
// record handed to the queue of pending actions, and the editor's text helpers.
import type { Outcome } from './fsrs/types'
import type { PulseGradePayload } from '../store/qbankTypes'
import { APP_VERSION } from '../sync/appVersion'
import type { QueueCard } from './queueRules'

const CLASS_ATTR = /class\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi

function classValues(html: string): string[] {
  const out: string[] = []
  for (const m of html.matchAll(CLASS_ATTR)) out.push(m[1] ?? m[2] ?? m[3] ?? '')
  return out
}

/** A cloze card replaces its front with the back on reveal instead of showing both. */
export function isClozeCard(front: string | null | undefined, back: string | null | undefined): boolean {
  const f = front ?? ''
  const b = back ?? ''
  if (classValues(f).some((c) => /\bcloze\b/i.test(c))) return true
  if (classValues(b).some((c) => /cloze-separator|cloze-reveal/i.test(c))) return true
  return f.includes('[...]') || f.includes('[ ... ]') || /\{\{c\d+::/.test(f)
}

export const STATE_COLORS: Readonly<Record<number, string>> = {
  0: '#00f2fe',
  1: '#ff4b4b',
  2: '#4caf50',
  3: '#ff4b4b',
}

export function stateColor(state: number): string {
  return STATE_COLORS[Number(state)] ?? STATE_COLORS[0]
}

export const STATE_NAMES = ['New', 'Learning', 'Review', 'Relearning'] as const

/** Combo after a grade, and whether the badge should shake for a broken streak. */
export function nextCombo(count: number, grade: number): { count: number; shake: boolean } {
  if (grade >= 3) return { count: count + 1, shake: false }
  return { count: 0, shake: count >= 5 }
}

/** Colour tier of the combo badge: 0 below 25, then 1, 2, 3 from 25, 50 and 100. */
export function comboTier(count: number): number {
  if (count >= 100) return 3
  if (count >= 50) return 2
  if (count >= 25) return 1
  return 0
}

/** Cards per minute with one decimal. */
export function speedLabel(cards: number, totalSeconds: number): string {
  if (!totalSeconds) return '0.0'
  return (cards / (totalSeconds / 60)).toFixed(1)
}

/** The step stored after a grade: none for a new card, else the scheduler's, else the queue entry's. */
export function recordedStep(outcome: Outcome, card: Pick<QueueCard, 'step'>): number {
  if (outcome.card.state === 0) return 0
  const step = outcome.card.learning_steps ?? card.step
  return Number.isFinite(Number(step)) ? Number(step) : 0
}

export interface GradeInput {
  card: QueueCard
  grade: number
  outcome: Outcome
  step: number
  frontSeconds: number
  backSeconds: number
  intervalLabel: string
  offline: boolean
}

export function buildGradePayload(input: GradeInput): PulseGradePayload {
  const { card, outcome } = input
  return {
    card_id: Number(card.id),
    deck_id: Number(card.deck_id),
    original_state: Number(card.state ?? 0) || 0,
    rating: input.grade,
    state: outcome.card.state,
    difficulty: outcome.card.difficulty,
    stability: outcome.card.stability,
    due: new Date(outcome.card.due).toISOString(),
    elapsed_days: outcome.log.elapsed_days,
    step: input.step,
    front_time: input.frontSeconds,
    total_time: input.frontSeconds + input.backSeconds,
    reps_before: Number(card.reps ?? 0) || 0,
    lapses_before: Number(card.lapses ?? 0) || 0,
    reps_after: outcome.card.reps,
    lapses_after: outcome.card.lapses,
    client_interval: input.intervalLabel,
    app_version: APP_VERSION,
    platform: 'desktop',
    is_offline: input.offline,
  }
}

export interface TextEdit {
  text: string
  selectionStart: number
  selectionEnd: number
}

/** Wraps the selection (or "...") in the next cloze marker and selects the wrapped text. */
export function insertCloze(text: string, start: number, end: number): TextEdit {
  let highest = 0
  for (const m of text.matchAll(/\{\{c(\d+)::/g)) highest = Math.max(highest, Number(m[1]))
  const from = Math.max(0, Math.min(start, end))
  const to = Math.max(from, Math.max(start, end))
  const inner = text.slice(from, to) || '...'
  const open = `{{c${highest + 1}::`
  return {
    text: text.slice(0, from) + open + inner + '}}' + text.slice(to),
    selectionStart: from + open.length,
    selectionEnd: from + open.length + inner.length,
  }
}

export interface InjectCard {
  front: string
  back: string
}

/** One card per line holding "|": front before the first bar, back up to the second. */
export function parseInjectLines(text: string): InjectCard[] {
  return text
    .split(/\r?\n/)
    .filter((line) => line.includes('|'))
    .map((line) => {
      const parts = line.split('|')
      return { front: parts[0].trim(), back: (parts[1] ?? '').trim() }
    })
}

/** Card manager line: tags removed, trimmed, at most 60 characters. */
export function shortFront(html: string | null | undefined): string {
  const text = (html ?? '').replace(/<[^>]*>/g, '').trim()
  return text.length > 60 ? `${text.slice(0, 57)}...` : text
}
