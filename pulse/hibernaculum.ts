// Hidden decks, banks, subjects and chapters as the service lists them, and waking them.
import { now } from '../app/clock'
import { APP_CACHE_KEYS, getAppCache, setAppCache } from '../store/appCache'
import { endpoints } from '../sync/endpoints'
import type { ApiClient } from '../sync/useApi'
import { storeDeckHidden, type ToggleAnswer } from './deckLibrary'

export interface HiddenDeck {
  id: number
  title?: string
  total_cards?: number
}
export interface HiddenBank {
  id: number
  name?: string
  total_questions?: number
}
export interface HiddenSubject extends HiddenBank {
  bank_name?: string
}
export interface HiddenChapter extends HiddenSubject {
  subject_name?: string
}

export interface HibernaculumRecord {
  suspended_decks: HiddenDeck[]
  suspended_qbanks: HiddenBank[]
  suspended_subjects: HiddenSubject[]
  suspended_chapters: HiddenChapter[]
}

export type QbankKind = 'bank' | 'subject' | 'chapter'

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : [])

export function readRecord(value: unknown): HibernaculumRecord | null {
  if (!value || typeof value !== 'object') return null
  const v = value as Record<string, unknown>
  return {
    suspended_decks: list(v.suspended_decks),
    suspended_qbanks: list(v.suspended_qbanks),
    suspended_subjects: list(v.suspended_subjects),
    suspended_chapters: list(v.suspended_chapters),
  }
}

export function totalHidden(r: HibernaculumRecord): number {
  return r.suspended_decks.length + r.suspended_qbanks.length + r.suspended_subjects.length + r.suspended_chapters.length
}

/** The page's own cache, else the record inside the dashboard's cached answer. */
export async function readCachedRecord(): Promise<HibernaculumRecord | null> {
  const own = readRecord(await getAppCache(APP_CACHE_KEYS.HIBERNACULUM).catch(() => null))
  if (own) return own
  const main = await getAppCache<{ hibernaculum?: unknown }>(APP_CACHE_KEYS.MAIN).catch(() => null)
  return readRecord(main?.hibernaculum)
}

export async function fetchRecord(api: ApiClient): Promise<HibernaculumRecord | null> {
  const answer = await api.get<{ hibernaculum?: unknown }>(endpoints.dashboard(now()))
  const record = readRecord(answer?.hibernaculum)
  if (record) await setAppCache(APP_CACHE_KEYS.HIBERNACULUM, record).catch(() => {})
  return record
}

export function storeRecord(record: HibernaculumRecord): Promise<void> {
  return setAppCache(APP_CACHE_KEYS.HIBERNACULUM, record).catch(() => {})
}

export type WakeResult = { ok: true } | { ok: false; message: string }

async function toggle(api: ApiClient, path: string, body: Record<string, unknown>, refused: string, network: string): Promise<WakeResult> {
  let answer: ToggleAnswer | null
  try {
    answer = await api.post<ToggleAnswer>(path, { ...body, is_hidden: false })
  } catch (error) {
    console.warn('[Hibernaculum] Wake-up failed:', error)
    return { ok: false, message: network }
  }
  if (answer?.status === 'success') return { ok: true }
  return { ok: false, message: answer?.message || refused }
}

export async function wakeDeck(api: ApiClient, deckId: number): Promise<WakeResult> {
  const result = await toggle(api, endpoints.toggleDeckSuspension, { deck_id: deckId }, 'Failed to awaken deck', 'Network error while awakening deck')
  if (result.ok) await storeDeckHidden(deckId, false)
  return result
}

const QBANK_TOGGLES: Record<QbankKind, { path: string; field: string }> = {
  bank: { path: endpoints.toggleQbankSuspension, field: 'bank_id' },
  subject: { path: endpoints.toggleSubjectSuspension, field: 'subject_id' },
  chapter: { path: endpoints.toggleChapterSuspension, field: 'chapter_id' },
}

export async function wakeQbankItem(api: ApiClient, kind: QbankKind, id: number): Promise<WakeResult> {
  const { path, field } = QBANK_TOGGLES[kind]
  const result = await toggle(api, path, { [field]: id }, 'Failed to awaken', 'Network error while awakening')
  if (result.ok) await setAppCache(APP_CACHE_KEYS.QBANK, null).catch(() => {})
  return result
}
