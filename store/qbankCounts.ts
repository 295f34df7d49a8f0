// Count overlay: local practice attempts laid over the catalogue tree's service figures.
import { now } from '../app/clock'
import { query } from './database'
import { PRACTICE_ATTEMPT_SQL } from './qbankAttempts'
import type { ChapterCounts } from './qbankTypes'
import { localMidnight } from './rowValues'

export interface CatalogueChapter {
  id: number | string
  attempted?: number
  correct?: number
  amber?: number
  progress?: number
  accuracy?: number
  total?: number | string | null
  total_questions?: number | string | null
  question_count?: number | string | null
  pool_counts?: { all?: number | string | null } | null
  [field: string]: unknown
}

export interface CatalogueSubject {
  chapters?: CatalogueChapter[]
  attempted_agg?: number
  correct_agg?: number
  total_agg?: number
  [field: string]: unknown
}

export interface CatalogueBank {
  subjects?: CatalogueSubject[]
  attempted_agg?: number
  correct_agg?: number
  total_agg?: number
  [field: string]: unknown
}

export interface LocalChapterCounts {
  attempted: ChapterCounts
  correct: ChapterCounts
  amber: ChapterCounts
  progress: ChapterCounts
}

function asNumber(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(n) ? n : 0
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null
}

export function chapterTotal(chapter: CatalogueChapter): number {
  const candidates = [chapter.total, chapter.total_questions, chapter.question_count, chapter.pool_counts?.all]
  const first = candidates.find(present)
  return first === undefined ? 0 : asNumber(first)
}

/** Writes the counts, total and accuracy into every chapter and the sums into subjects and banks. */
export function applyChapterCounts(tree: CatalogueBank[], local: LocalChapterCounts | null): void {
  for (const bank of tree) {
    let bankAttempted = 0
    let bankCorrect = 0
    let bankTotal = 0
    for (const subject of bank.subjects ?? []) {
      let attemptedSum = 0
      let correctSum = 0
      let totalSum = 0
      for (const chapter of subject.chapters ?? []) {
        const key = Number(chapter.id)
        // A chapter with local practice attempts takes all four counts locally (absent = 0).
        const hasLocal = local !== null && key in local.attempted
        const pick = (field: keyof LocalChapterCounts): number =>
          hasLocal ? (local[field][key] ?? 0) : asNumber(chapter[field] ?? 0)
        const attempted = pick('attempted')
        const correct = pick('correct')
        const total = chapterTotal(chapter)
        chapter.attempted = attempted
        chapter.correct = correct
        chapter.amber = pick('amber')
        chapter.progress = pick('progress')
        chapter.total = total
        chapter.accuracy = attempted > 0 ? Math.round((correct / attempted) * 100) : 0
        attemptedSum += attempted
        correctSum += correct
        totalSum += total
      }
      subject.attempted_agg = attemptedSum
      subject.correct_agg = correctSum
      subject.total_agg = totalSum > 0 ? totalSum : asNumber(subject.total_agg ?? 0)
      bankAttempted += subject.attempted_agg
      bankCorrect += subject.correct_agg
      bankTotal += subject.total_agg
    }
    bank.attempted_agg = bankAttempted
    bank.correct_agg = bankCorrect
    bank.total_agg = bankTotal > 0 ? bankTotal : asNumber(bank.total_agg ?? 0)
  }
}

/** Local practice counts per chapter, or null when there are no practice attempts at all. */
export async function loadLocalChapterCounts(): Promise<LocalChapterCounts | null> {
  // One pass: per (chapter, question) whether it was ever right and whether it was answered today.
  const rows = await query<{ chapter_id: number; attempted: number; correct: number; amber: number; progress: number }>(
    `SELECT chapter_id, COUNT(*) AS attempted, SUM(ever_right) AS correct,
            SUM(1 - ever_right) AS amber, SUM(today) AS progress
     FROM (SELECT chapter_id, MAX(is_correct) AS ever_right, MAX(created_at >= ?) AS today
           FROM qbank_attempts WHERE ${PRACTICE_ATTEMPT_SQL}
           GROUP BY chapter_id, question_server_id)
     GROUP BY chapter_id`,
    [localMidnight(now())],
  )
  if (rows.length === 0) return null
  const counts: LocalChapterCounts = { attempted: {}, correct: {}, amber: {}, progress: {} }
  for (const row of rows) {
    const key = Number(row.chapter_id)
    counts.attempted[key] = Number(row.attempted)
    counts.correct[key] = Number(row.correct)
    counts.amber[key] = Number(row.amber)
    counts.progress[key] = Number(row.progress)
  }
  return counts
}

/** A deep copy of the tree with local counts; never fails. */
export async function getRealQBankCounts<T extends CatalogueBank>(tree: T[]): Promise<T[]> {
  const copy = JSON.parse(JSON.stringify(tree ?? null)) as T[]
  if (!Array.isArray(copy)) return copy
  try {
    const local = await loadLocalChapterCounts()
    if (!local) return copy
    applyChapterCounts(copy, local)
  } catch (error) {
    console.warn('[getRealQBankCounts] Failed:', error)
    applyChapterCounts(copy, null)
  }
  return copy
}
