// Mistake-ward records: building them from stored rows and the catalogue tree, the two merges,
// and the bank → subject → chapter tree of one tab.
import type { PropolisRecordWithQuestion } from '../store/qbankTypes'

export interface WardOption {
  letter: string
  text: string
}

/** A record as the ward holds it; a record that came from the service carries its other fields too. */
export interface WardRecord {
  question_id: number
  error_type?: string | null
  trap_analysis?: string | null
  correction_strategy?: string | null
  chosen_option?: string | null
  correct_option?: string | null
  chosen_option_text?: string | null
  correct_option_text?: string | null
  opts?: WardOption[]
  is_resolved?: boolean | number | null
  created_at?: string | number | null
  resolved_at?: string | number | null
  chapter_id?: number | null
  chapter_name?: string
  subject_id?: number
  subject_name?: string
  bank_id?: number
  bank_name?: string
  question_html?: string
  [field: string]: unknown
}

export type WardTab = 'active' | 'archive'

interface NamedNode {
  id?: unknown
  name?: unknown
}

interface CatalogueChapter extends NamedNode {}
interface CatalogueSubject extends NamedNode {
  chapters?: unknown
}
interface CatalogueBank extends NamedNode {
  subjects?: unknown
}

export interface ChapterPlace {
  chapter_name: string
  subject_id: number
  subject_name: string
  bank_id: number
  bank_name: string
}

const LETTERS = ['A', 'B', 'C', 'D', 'E'] as const

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : []
}

function isNode(value: unknown): value is NamedNode {
  return typeof value === 'object' && value !== null
}

/** Where each chapter of the catalogue tree sits; the first place found wins. */
export function indexCatalogue(banks: unknown): Map<number, ChapterPlace> {
  const places = new Map<number, ChapterPlace>()
  for (const bank of list(banks)) {
    if (!isNode(bank)) continue
    for (const subject of list((bank as CatalogueBank).subjects)) {
      if (!isNode(subject)) continue
      for (const chapter of list((subject as CatalogueSubject).chapters)) {
        if (!isNode(chapter)) continue
        const id = Number((chapter as CatalogueChapter).id)
        if (!Number.isFinite(id) || places.has(id)) continue
        places.set(id, {
          chapter_name: String(chapter.name ?? ''),
          subject_id: Number(subject.id),
          subject_name: String(subject.name ?? ''),
          bank_id: Number(bank.id),
          bank_name: String(bank.name ?? ''),
        })
      }
    }
  }
  return places
}

function placeOf(chapterId: number, catalogue: Map<number, ChapterPlace>): ChapterPlace {
  const found = catalogue.get(chapterId)
  if (found) return found
  return {
    chapter_name: chapterId > 0 ? `Chapter ${chapterId}` : 'General Chapter',
    subject_id: 1,
    subject_name: 'General Subject',
    bank_id: 1,
    bank_name: 'QBank',
  }
}

function isoOrNull(value: number | null | undefined): string | null {
  if (value === null || value === undefined) return null
  const at = Number(value)
  return Number.isFinite(at) ? new Date(at).toISOString() : null
}

function optionText(row: PropolisRecordWithQuestion, letter: string | null): string | null {
  if (!letter) return null
  const key = `opt_${letter.toLowerCase()}` as 'opt_a'
  const text = (row as unknown as Record<string, unknown>)[key]
  return typeof text === 'string' ? text : null
}

export function buildWardRecord(row: PropolisRecordWithQuestion, catalogue: Map<number, ChapterPlace>): WardRecord {
  const chosen = row.chosen_option ? String(row.chosen_option) : null
  const correct = row.correct_option || row.q_correct_option || null
  const chapterId = Number(row.chapter_id) || 0
  const record: WardRecord = {
    question_id: Number(row.question_server_id),
    error_type: row.error_type ?? '',
    trap_analysis: row.trap_analysis ?? '',
    correction_strategy: row.correction_strategy ?? '',
    chosen_option: chosen,
    correct_option: correct,
    chosen_option_text: optionText(row, chosen),
    correct_option_text: optionText(row, correct),
    opts: LETTERS.flatMap((letter) => {
      const text = optionText(row, letter)
      return text === null ? [] : [{ letter, text }]
    }),
    is_resolved: Number(row.is_resolved) === 1,
    created_at: isoOrNull(row.created_at),
    resolved_at: isoOrNull(row.resolved_at),
    chapter_id: chapterId,
    ...placeOf(chapterId, catalogue),
  }
  if (typeof row.question_html === 'string' && row.question_html) record.question_html = row.question_html
  return record
}

const nonEmpty = (value: unknown): boolean => typeof value === 'string' && value !== ''

// A record without catalogue names is rebuilt when the catalogue knows more.
function lacksCatalogueNames(record: WardRecord): boolean {
  const name = record.bank_name
  return !name || name === 'Unknown Bank' || name === 'QBank'
}

/** Records from the local database: new ones are added; nameless ones are rebuilt keeping the user's texts. */
export function mergeFromLocal(current: WardRecord[], incoming: WardRecord[]): WardRecord[] {
  const out = current.slice()
  const at = new Map(out.map((r, i) => [r.question_id, i]))
  for (const record of incoming) {
    const i = at.get(record.question_id)
    if (i === undefined) {
      at.set(record.question_id, out.length)
      out.push(record)
      continue
    }
    const old = out[i]
    if (!lacksCatalogueNames(old)) continue
    const merged: WardRecord = { ...old, ...record }
    for (const field of ['error_type', 'trap_analysis', 'correction_strategy'] as const) {
      if (nonEmpty(old[field])) merged[field] = old[field]
    }
    out[i] = merged
  }
  return out
}

/** Records as the service sends them: overlaid, but the user's texts, the question and the options stay. */
export function mergeFromService(current: WardRecord[], incoming: WardRecord[]): WardRecord[] {
  const out = current.slice()
  const at = new Map(out.map((r, i) => [r.question_id, i]))
  for (const record of incoming) {
    const id = Number(record.question_id)
    const i = at.get(id)
    if (i === undefined) {
      at.set(id, out.length)
      out.push({ ...record, question_id: id })
      continue
    }
    const old = out[i]
    const merged: WardRecord = { ...old, ...record, question_id: id }
    for (const field of ['error_type', 'trap_analysis', 'correction_strategy'] as const) {
      if (nonEmpty(old[field])) merged[field] = old[field]
    }
    if (nonEmpty(old.question_html)) merged.question_html = old.question_html
    if (Array.isArray(old.opts) && old.opts.length > 0) merged.opts = old.opts
    out[i] = merged
  }
  return out
}

export interface WardChapterNode {
  id: number
  name: string
  count: number
  records: WardRecord[]
}

export interface WardSubjectNode {
  id: number
  name: string
  count: number
  chapters: WardChapterNode[]
}

export interface WardBankNode {
  id: number
  name: string
  count: number
  subjects: WardSubjectNode[]
}

const byId = <T extends { id: number }>(a: T, b: T): number => a.id - b.id

/** Bank → subject → chapter, each level in ascending id order; records keep the given order. */
export function buildWardTree(records: WardRecord[]): WardBankNode[] {
  const banks = new Map<number, WardBankNode>()
  for (const record of records) {
    const bankId = Number(record.bank_id ?? 1)
    const subjectId = Number(record.subject_id ?? 1)
    const chapterId = Number(record.chapter_id ?? 0)
    let bank = banks.get(bankId)
    if (!bank) {
      bank = { id: bankId, name: String(record.bank_name ?? ''), count: 0, subjects: [] }
      banks.set(bankId, bank)
    }
    let subject = bank.subjects.find((s) => s.id === subjectId)
    if (!subject) {
      subject = { id: subjectId, name: String(record.subject_name ?? ''), count: 0, chapters: [] }
      bank.subjects.push(subject)
    }
    let chapter = subject.chapters.find((c) => c.id === chapterId)
    if (!chapter) {
      chapter = { id: chapterId, name: String(record.chapter_name ?? ''), count: 0, records: [] }
      subject.chapters.push(chapter)
    }
    bank.count++
    subject.count++
    chapter.count++
    chapter.records.push(record)
  }
  const tree = [...banks.values()].sort(byId)
  for (const bank of tree) {
    bank.subjects.sort(byId)
    for (const subject of bank.subjects) subject.chapters.sort(byId)
  }
  return tree
}

export function isResolved(record: WardRecord): boolean {
  return Boolean(record.is_resolved)
}
