// Per-page holder of the scheduler engine, built from the signed-in user's
// profile. Kept free of components and bundler-only imports so plain
// TypeScript tooling (tests, scripts) can load it directly.

import { now as clockNow } from '../app/clock.ts'
import { useAuthStore } from '../sync/authStore.ts'
import { DEFAULT_RETENTION, DEFAULT_WEIGHTS, FsrsEngine } from './fsrs/engine.ts'
import { parseDate, toMillis } from './fsrs/math.ts'
import type { DateInput } from './fsrs/math.ts'
import { Rating, State } from './fsrs/types.ts'
import type { GradePreview, Outcome, SchedulerCard } from './fsrs/types.ts'

export { FsrsEngine } from './fsrs/engine.ts'
export { Rating, State } from './fsrs/types.ts'
export type { Grade, GradePreview, Outcome, ReviewLog, SchedulerCard } from './fsrs/types.ts'

const REQUEUE_WINDOW_MS = 8 * 60 * 60 * 1000

// Older trained weight sets lack the newest parameters; fill them with the defaults.
const TAIL_FROM_17 = [0.5425, 0.0912, 0.0658, 0.1542]
const TAIL_FROM_19 = [0.0658, 0.1542]

/**
 * The 21 weights to use for a profile value (JSON text or array). Anything that
 * is not a list of at least 17 finite numbers gives the defaults.
 */
export function resolveWeights(raw: unknown): number[] {
  let value = raw
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value)
    } catch {
      return [...DEFAULT_WEIGHTS]
    }
  }
  if (!Array.isArray(value) || value.length < 17) return [...DEFAULT_WEIGHTS]
  if (!value.every((v) => typeof v === 'number' && Number.isFinite(v))) return [...DEFAULT_WEIGHTS]
  const list = value as number[]
  if (list.length >= 21) return list.slice(0, 21)
  if (list.length >= 19) return [...list.slice(0, 19), ...TAIL_FROM_19]
  return [...list.slice(0, 17), ...TAIL_FROM_17]
}

/** Absent or zero means the usual 0.9; anything else goes to the engine, which rejects values outside (0, 1]. */
export function resolveRetention(raw: unknown): number {
  if (raw === undefined || raw === null || raw === '' || raw === 0) return DEFAULT_RETENTION
  // The service may send decimals as text.
  const r = typeof raw === 'string' ? Number(raw) : raw
  if (r === 0) return DEFAULT_RETENTION
  return typeof r === 'number' ? r : Number.NaN
}

/** Stored or queued card record, as read from the database or a study list. */
export interface CardRecord {
  state?: unknown
  stability?: unknown
  difficulty?: unknown
  reps?: unknown
  lapses?: unknown
  step?: unknown
  due?: unknown
  last_review?: unknown
  last_reviewed?: unknown
  [field: string]: unknown
}

function numberOr0(value: unknown): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  return typeof n === 'number' && Number.isFinite(n) ? n : 0
}

function lastReviewOf(row: CardRecord): number | null {
  for (const value of [row.last_review, row.last_reviewed]) {
    if (value === undefined || value === null || value === '' || value === 0) continue
    return parseDate(value)
  }
  return null
}

/** Scheduler card from a row; unreadable dates never reach the engine. */
export function hydrateCard(row: CardRecord, at: number = clockNow()): SchedulerCard {
  return {
    state: numberOr0(row.state) as State,
    stability: numberOr0(row.stability),
    difficulty: numberOr0(row.difficulty),
    reps: numberOr0(row.reps),
    lapses: numberOr0(row.lapses),
    learning_steps: numberOr0(row.step),
    due: parseDate(row.due) ?? at,
    last_review: lastReviewOf(row),
    elapsed_days: 0,
    scheduled_days: 0,
  }
}

/** True when `due` falls within the next 8 hours (but not now or earlier). */
export function shouldRequeue(due: DateInput, at: DateInput = clockNow()): boolean {
  const gap = toMillis(due) - toMillis(at)
  return gap > 0 && gap <= REQUEUE_WINDOW_MS
}

export function useFsrs() {
  let engine: FsrsEngine | null = null

  function profile(): { fsrs_weights?: unknown; desired_retention?: unknown } | null {
    return useAuthStore().user
  }

  function initEngine(weights?: unknown, desiredRetention?: unknown): FsrsEngine {
    engine = new FsrsEngine({
      weights: resolveWeights(weights),
      requestRetention: resolveRetention(desiredRetention),
    })
    return engine
  }

  function refreshEngine(): FsrsEngine {
    const user = profile()
    return initEngine(user?.fsrs_weights, user?.desired_retention)
  }

  function getEngine(): FsrsEngine {
    return engine ?? refreshEngine()
  }

  function computeGrades(card: SchedulerCard, at: DateInput = clockNow()): GradePreview {
    return getEngine().repeat(card, at)
  }

  function getNextState(card: SchedulerCard, grade: number, at: DateInput = clockNow()): Outcome {
    return getEngine().next(card, at, grade)
  }

  return {
    initEngine,
    getEngine,
    refreshEngine,
    hydrateCard,
    computeGrades,
    getNextState,
    shouldRequeue,
    Rating,
    State,
  }
}
