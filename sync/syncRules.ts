// Small rules of the sync engine: limits, the order of kinds, request bodies and the values
// carried from one pull to the next.
import type { DeckRow, LiveDeckCounts } from '../store/flashcardTypes'
import type { PendingFlagUpdate } from '../store/flaggedQuestions'
import type {
  ChapterCounts,
  PendingActionRow,
  PendingActionType,
  PropolisRecordWithQuestion,
  QBankAnswerPayload,
  ServiceQuestion,
} from '../store/qbankTypes'
import type { DeltaPropolisRecord, DeltaResponse } from './deltaShape'

export const THROTTLE_MS = 300_000
export const PUSH_BATCH_SIZE = 500
export const LOCK_HORIZON_MS = 86_400_000
export const LAST_FULL_SYNC_KEY = 'last_full_sync_at'
export const SYNC_FAILED_TEXT = 'Sync failed. Offline data available.'

/** The kinds in the order they are sent; the service relies on answers preceding a chapter's reset. */
export const PUSH_ORDER: readonly PendingActionType[] = [
  'pulse_grade',
  'qbank_answer',
  'chapter_reset',
  'card_edit',
  'card_action',
  'deck_settings_update',
]

export interface PushResult {
  uploaded: number
  errors: number
  pulseCardIds: number[]
}

export function emptyPushResult(): PushResult {
  return { uploaded: 0, errors: 0, pulseCardIds: [] }
}

/** The queue split by kind, queue order kept; kinds this release does not know stay out. */
export function splitByKind(actions: PendingActionRow[]): Map<PendingActionType, PendingActionRow[]> {
  const out = new Map<PendingActionType, PendingActionRow[]>(PUSH_ORDER.map((kind) => [kind, []]))
  for (const action of actions) out.get(action.action_type)?.push(action)
  return out
}

export interface QueuedAnswer {
  action: PendingActionRow
  payload: QBankAnswerPayload
}

/** Answers per chapter, chapters in ascending id order, queue order inside each. */
export function groupAnswersByChapter(answers: QueuedAnswer[]): Array<[number, QueuedAnswer[]]> {
  const groups = new Map<number, QueuedAnswer[]>()
  for (const answer of answers) {
    const chapter = Number(answer.payload.chapter_id)
    const group = groups.get(chapter)
    if (group) group.push(answer)
    else groups.set(chapter, [answer])
  }
  return [...groups.entries()].sort((a, b) => a[0] - b[0])
}

export interface AnswerEntry {
  question_id: number
  selected: string | null
  time_spent: number
  is_flagged: boolean
  was_guess: boolean
}

export function answerEntry(payload: QBankAnswerPayload): AnswerEntry {
  return {
    question_id: Number(payload.question_id),
    selected: payload.selected ?? null,
    time_spent: Math.round(Number(payload.time_spent ?? 0)) || 0,
    is_flagged: payload.is_flagged === true,
    was_guess: payload.was_guess === true,
  }
}

/** Only a chapter's last batch can be final, and only when one of its answers asked for it. */
export function isFinalBatch(batchIndex: number, batchCount: number, chapterAnswers: QBankAnswerPayload[]): boolean {
  return batchIndex === batchCount - 1 && chapterAnswers.some((p) => p.is_final === true)
}

export interface SyncCursors {
  last_revlog_id: number
  last_attempt_id: number
}

function wholeOrZero(value: unknown): number {
  const n = Number(value)
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0
}

export function readCursors(stored: unknown): SyncCursors {
  const record = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {}
  return { last_revlog_id: wholeOrZero(record.last_revlog_id), last_attempt_id: wholeOrZero(record.last_attempt_id) }
}

/** Cursors only move forward, whatever ids an answer carries. */
export function advanceCursors(sent: SyncCursors, response: DeltaResponse): SyncCursors {
  const top = (start: number, ids: unknown[]): number =>
    ids.reduce<number>((max, id) => (typeof id === 'number' && id > max ? id : max), start)
  return {
    last_revlog_id: top(sent.last_revlog_id, (response.revlog_delta ?? []).map((e) => e.id)),
    last_attempt_id: top(sent.last_attempt_id, (response.qbank_attempts ?? []).map((a) => a.id)),
  }
}

export function readEtagMap(stored: unknown): Record<string, string> {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return {}
  const out: Record<string, string> = {}
  for (const [deck, tag] of Object.entries(stored as Record<string, unknown>)) {
    if (typeof tag === 'string') out[deck] = tag
  }
  return out
}

/** The sent map with every deck of the answer that carried a new content tag. */
export function nextEtagMap(sent: Record<string, string>, response: DeltaResponse): Record<string, string> {
  const out = { ...sent }
  for (const [deck, entry] of Object.entries(response.updated_study_queues ?? {})) {
    if (typeof entry.card_content_etag === 'string') out[deck] = entry.card_content_etag
  }
  return out
}

export interface ClientDeckEntry {
  total_cards: number
  new: number
  learn: number
  review: number
}

export interface PropolisUpdate {
  question_id: number
  error_type: string
  trap_analysis: string
  correction_strategy: string
  chosen_option: string | null
  correct_option: string
  is_resolved: boolean
}

export interface DeltaRequestBody {
  client_decks: Record<string, ClientDeckEntry>
  client_chapters: ChapterCounts
  is_bootstrap: boolean
  propolis_updates: PropolisUpdate[]
  flagged_updates: PendingFlagUpdate[]
  last_revlog_id: number
  last_attempt_id: number
  client_card_etags: Record<string, string>
  last_progress_sync_time: unknown
  /** Minutes east of UTC: the service keys the dashboard's heatmaps on this computer's days. */
  utc_offset: number
}

/** What the client knows, gathered before the pull; every part has fallen back to its default on failure. */
export interface ClientState {
  decks: DeckRow[]
  liveCounts: Record<number, LiveDeckCounts>
  cardCounts: Array<{ deck_id: number; cnt: number }>
  chapterCounts: ChapterCounts
  propolis: PropolisRecordWithQuestion[]
  flagged: PendingFlagUpdate[]
  cursors: unknown
  cardEtags: unknown
  syncEtag: unknown
  progressTime: unknown
}

export function propolisUpdate(record: PropolisRecordWithQuestion): PropolisUpdate {
  return {
    question_id: Number(record.question_server_id),
    error_type: record.error_type ?? '',
    trap_analysis: record.trap_analysis ?? '',
    correction_strategy: record.correction_strategy ?? '',
    chosen_option: record.chosen_option ?? null,
    correct_option: record.correct_option ?? '',
    is_resolved: Number(record.is_resolved) === 1,
  }
}

export interface DeltaRequest {
  body: DeltaRequestBody
  /** If-None-Match value, or undefined for none. */
  etag: string | undefined
}

export function buildDeltaRequest(state: ClientState, force: boolean, at: number): DeltaRequest {
  const totals = new Map(state.cardCounts.map((r) => [Number(r.deck_id), Number(r.cnt) || 0]))
  const clientDecks: Record<string, ClientDeckEntry> = {}
  for (const deck of state.decks) {
    const live = state.liveCounts[deck.server_id]
    clientDecks[String(deck.server_id)] = {
      total_cards: totals.get(Number(deck.server_id)) ?? 0,
      new: live ? live.new : Number(deck.new_count) || 0,
      learn: live ? live.learn : Number(deck.learn_count) || 0,
      review: live ? live.review : Number(deck.review_count) || 0,
    }
  }
  const cursors = readCursors(state.cursors)
  const storedTime = state.progressTime
  return {
    body: {
      client_decks: clientDecks,
      client_chapters: state.chapterCounts,
      is_bootstrap: state.decks.length === 0,
      propolis_updates: state.propolis.filter((r) => Number(r.needs_sync) === 1).map(propolisUpdate),
      flagged_updates: state.flagged,
      last_revlog_id: cursors.last_revlog_id,
      last_attempt_id: cursors.last_attempt_id,
      client_card_etags: force ? {} : readEtagMap(state.cardEtags),
      last_progress_sync_time: force || storedTime === undefined ? null : storedTime,
      utc_offset: 0 - new Date(at).getTimezoneOffset(), // never -0
    },
    etag: !force && typeof state.syncEtag === 'string' && state.syncEtag ? state.syncEtag : undefined,
  }
}

/** A mistake record's question as a question row; columns it does not carry take their defaults. */
export function propolisQuestion(record: DeltaPropolisRecord): ServiceQuestion {
  const text = (value: unknown): string => (typeof value === 'string' ? value : '')
  return {
    id: Number(record.question_id),
    chapter_id: typeof record.chapter_id === 'number' ? record.chapter_id : 0,
    text_html: text(record.text_html),
    explanation_html: text(record.explanation_html),
    opt_a: text(record.opt_a),
    opt_b: text(record.opt_b),
    opt_c: text(record.opt_c),
    opt_d: text(record.opt_d),
    opt_e: typeof record.opt_e === 'string' ? record.opt_e : null,
    correct_option: text(record.correct_option),
  }
}

/** First-study time of a progress entry: a number is milliseconds, a text is parsed; otherwise none. */
export function firstStudiedMillis(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value === 'string' && value !== '') {
    const parsed = Date.parse(value)
    return Number.isNaN(parsed) ? null : parsed
  }
  return null
}

/** Card ids of the unconfirmed grades in a queue read. */
export function queuedGradeCards(actions: PendingActionRow[]): Set<number> {
  const cards = new Set<number>()
  for (const action of actions) {
    if (action.action_type !== 'pulse_grade') continue
    try {
      const payload = JSON.parse(action.payload) as { card_id?: unknown }
      if (typeof payload.card_id === 'number') cards.add(payload.card_id)
    } catch {
      // An unreadable payload locks nothing.
    }
  }
  return cards
}
