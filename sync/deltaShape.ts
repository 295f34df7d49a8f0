// The delta answer as the client reads it, checked before anything is written: an answer of
// the wrong shape fails the pull with a clear message instead of half-applying.
import type { ServiceCard, ServiceDeck, ServiceDeckSettings, ServiceProgress, ServiceRevlogEntry } from '../store/flashcardTypes'
import type { ServiceAttempt, ServicePropolisRecord, ServiceQuestion } from '../store/qbankTypes'

export type DeltaCard = ServiceCard & ServiceProgress

export interface StudyQueueEntry {
  cards?: DeltaCard[]
  card_content_etag?: string
}

export interface QBankQueueEntry {
  questions?: ServiceQuestion[]
}

export interface DeltaPropolisRecord extends ServicePropolisRecord {
  chapter_id?: number | null
  text_html?: string | null
  explanation_html?: string | null
  opt_a?: string | null
  opt_b?: string | null
  opt_c?: string | null
  opt_d?: string | null
  opt_e?: string | null
  [field: string]: unknown
}

export interface DeltaRevlogEntry extends ServiceRevlogEntry {
  id?: number
}

export interface DeltaProgressEntry {
  card_id: number
  deck_id?: number | null
  state?: number | null
  stability?: number | null
  difficulty?: number | null
  interval?: number | null
  reps?: number | null
  lapses?: number | null
  step?: number | null
  last_reviewed?: number | string | null
  due?: number | string | null
  is_suspended?: boolean | number | null
  is_marked?: boolean | number | null
  is_leech?: boolean | number | null
  buried_until?: number | string | null
  first_studied_at?: number | string | null
}

export interface DeltaResponse {
  dashboard?: Record<string, unknown>
  decks?: ServiceDeck[]
  deleted_deck_ids?: number[]
  deck_settings?: ServiceDeckSettings[]
  banks?: unknown[]
  updated_study_queues?: Record<string, StudyQueueEntry>
  updated_qbank_queues?: Record<string, QBankQueueEntry>
  qbank_attempts?: ServiceAttempt[]
  flagged_questions?: ServiceQuestion[]
  flagged_ids?: number[]
  reset_chapter_ids?: number[]
  server_sync_time?: unknown
  propolis?: DeltaPropolisRecord[]
  revlog_delta?: DeltaRevlogEntry[]
  progress_delta?: DeltaProgressEntry[]
  _etag?: string
}

export class DeltaFormatError extends Error {
  constructor(detail: string) {
    super(`Malformed sync answer: ${detail}`)
    this.name = 'DeltaFormatError'
  }
}

type Json = Record<string, unknown>

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v)
const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v)
const present = (v: unknown): boolean => v !== undefined && v !== null

function fail(path: string, what: string): never {
  throw new DeltaFormatError(`"${path}" must be ${what}.`)
}

function checkList(data: Json, key: string, item?: (entry: unknown, path: string) => void): void {
  const value = data[key]
  if (!present(value)) return
  if (!Array.isArray(value)) fail(key, 'a list')
  if (item) value.forEach((entry, i) => item(entry, `${key}[${i}]`))
}

function checkMap(data: Json, key: string, item: (entry: Json, path: string) => void): void {
  const value = data[key]
  if (!present(value)) return
  if (!isObject(value)) fail(key, 'an object keyed by id')
  for (const [id, entry] of Object.entries(value)) {
    const path = `${key}.${id}`
    if (!/^\d+$/.test(id)) fail(path, 'keyed by a numeric id')
    if (!isObject(entry)) fail(path, 'an object')
    item(entry, path)
  }
}

function record(...wholeFields: string[]) {
  return (entry: unknown, path: string): void => {
    if (!isObject(entry)) fail(path, 'an object')
    for (const field of wholeFields) {
      if (!isWhole(entry[field])) fail(`${path}.${field}`, 'a whole number')
    }
  }
}

function optionalWhole(entry: unknown, path: string, field: string): void {
  const value = (entry as Json)[field]
  if (present(value) && !isWhole(value)) fail(`${path}.${field}`, 'a whole number')
}

const wholeNumber = (entry: unknown, path: string): void => {
  if (!isWhole(entry)) fail(path, 'a whole number')
}

/** The parsed answer, typed; throws DeltaFormatError naming the first wrong member. */
export function readDeltaResponse(data: unknown): DeltaResponse {
  if (!isObject(data)) throw new DeltaFormatError('expected a JSON object.')
  if (present(data.dashboard) && !isObject(data.dashboard)) fail('dashboard', 'an object')
  checkList(data, 'decks', record('id'))
  checkList(data, 'deleted_deck_ids', wholeNumber)
  checkList(data, 'deck_settings', (entry, path) => {
    if (!isObject(entry)) fail(path, 'an object')
    if (!isWhole(entry.deck_id) && !isWhole(entry.deck_server_id)) fail(`${path}.deck_id`, 'a whole number')
  })
  checkList(data, 'banks')
  checkMap(data, 'updated_study_queues', (entry, path) => {
    checkList(entry, 'cards', record('id'))
    if (present(entry.card_content_etag) && typeof entry.card_content_etag !== 'string') {
      fail(`${path}.card_content_etag`, 'a text')
    }
  })
  checkMap(data, 'updated_qbank_queues', (entry) => checkList(entry, 'questions', record('id')))
  checkList(data, 'qbank_attempts', record('id', 'question_id', 'chapter_id'))
  checkList(data, 'flagged_questions', record('id'))
  checkList(data, 'flagged_ids', wholeNumber)
  checkList(data, 'reset_chapter_ids', wholeNumber)
  checkList(data, 'propolis', record('question_id'))
  checkList(data, 'revlog_delta', (entry, path) => {
    record('card_id', 'grade')(entry, path)
    optionalWhole(entry, path, 'id')
    optionalWhole(entry, path, 'server_id')
  })
  checkList(data, 'progress_delta', (entry, path) => {
    record('card_id')(entry, path)
    optionalWhole(entry, path, 'deck_id')
  })
  if (present(data._etag) && typeof data._etag !== 'string') fail('_etag', 'a text')
  // Members sent as null count as absent.
  const out: Json = {}
  for (const [key, value] of Object.entries(data)) if (present(value)) out[key] = value
  return out as DeltaResponse
}

/** A list member that is present and not empty. */
export function nonEmpty<T>(list: T[] | undefined): list is T[] {
  return Array.isArray(list) && list.length > 0
}
