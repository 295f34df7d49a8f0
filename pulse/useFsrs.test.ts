import { afterEach, beforeEach, describe, expect, test } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock.ts'
import { useAuthStore } from '../sync/authStore.ts'
import type { AuthUser } from '../sync/authStore.ts'
import { DEFAULT_WEIGHTS } from './fsrs/engine.ts'
import { hydrateCard, Rating, resolveWeights, shouldRequeue, State, useFsrs } from './useFsrs.ts'

const T0 = Date.UTC(2026, 2, 10, 12, 0, 0)
const HOUR = 3_600_000

// Off the defaults but inside every bound, so a shifted or dropped entry shows.
const TRAINED = DEFAULT_WEIGHTS.map((w) => w * 1.1)
const first17 = (): number[] => TRAINED.slice(0, 17)

beforeEach(() => {
  setActivePinia(createPinia())
  setClock(() => T0)
})

afterEach(() => setClock(null))

function signIn(fields: Partial<AuthUser>): void {
  useAuthStore().user = { id: 1, username: 'ana', ...fields }
}

describe('weights from the profile', () => {
  const first = (n: number) => TRAINED.slice(0, n)
  test.each([
    ['22 numbers: the first 21', [...TRAINED, 0.3], TRAINED],
    ['21 numbers as JSON text', JSON.stringify(TRAINED), TRAINED],
    ['20 numbers', first(20), [...first(19), 0.0658, 0.1542]],
    ['19 numbers', first(19), [...first(19), 0.0658, 0.1542]],
    ['18 numbers', first(18), [...first(17), 0.5425, 0.0912, 0.0658, 0.1542]],
    ['17 numbers', first(17), [...first(17), 0.5425, 0.0912, 0.0658, 0.1542]],
    ['16 numbers', first(16), DEFAULT_WEIGHTS],
    ['a text element', [...first(20), '0.15'], DEFAULT_WEIGHTS],
    ['a non-finite element', [...first(20), Number.NaN], DEFAULT_WEIGHTS],
    ['unparsable text', '[0.2, 1.3,', DEFAULT_WEIGHTS],
    ['an object', { w: TRAINED }, DEFAULT_WEIGHTS],
    ['absent', undefined, DEFAULT_WEIGHTS],
  ])('%s', (_label, raw, want) => {
    expect(resolveWeights(raw)).toEqual(want)
    expect(useFsrs().initEngine(raw).w).toEqual(want)
  })

  test('retention absent or 0 means 0.9; out of range fails', () => {
    const fsrs = useFsrs()
    expect(fsrs.initEngine(null).requestRetention).toBe(0.9)
    expect(fsrs.initEngine(null, 0).requestRetention).toBe(0.9)
    expect(fsrs.initEngine(null, '0.85').requestRetention).toBe(0.85)
    expect(() => fsrs.initEngine(null, 1.5)).toThrow('Requested retention rate should be in the range (0,1]')
  })
})

describe('engine holder', () => {
  test('getEngine builds from the profile once; refreshEngine rebuilds from the current profile', () => {
    signIn({ fsrs_weights: first17(), desired_retention: 0.8 })
    const fsrs = useFsrs()
    const engine = fsrs.getEngine()
    expect(engine.requestRetention).toBe(0.8)
    expect(engine.w.slice(0, 17)).toEqual(first17())
    expect(fsrs.getEngine()).toBe(engine)

    // A study fetch brought a new profile.
    signIn({ desired_retention: 0.95, fsrs_weights: null })
    expect(fsrs.getEngine()).toBe(engine)
    const fresh = fsrs.refreshEngine()
    expect(fresh.requestRetention).toBe(0.95)
    expect(fresh.w).toEqual(DEFAULT_WEIGHTS)
    expect(fsrs.getEngine()).toBe(fresh)
  })

  test('signed out: defaults', () => {
    const engine = useFsrs().getEngine()
    expect(engine.requestRetention).toBe(0.9)
    expect(engine.w).toEqual(DEFAULT_WEIGHTS)
  })

  test('computeGrades and getNextState agree and default to the clock', () => {
    const fsrs = useFsrs()
    const start = fsrs.hydrateCard({ state: State.Review, difficulty: 5, stability: 10, last_review: T0 - 10 * 24 * HOUR })
    const preview = fsrs.computeGrades(start)
    expect(preview[Rating.Good].card.due).toBe(T0 + 32 * 24 * HOUR)
    for (const g of [1, 2, 3, 4]) expect(fsrs.getNextState(start, g)).toEqual(preview[g as 1 | 2 | 3 | 4])
    expect(() => fsrs.getNextState(start, Rating.Manual)).toThrow('Invalid grade "0",expected 1-4')
  })
})

describe('hydrateCard', () => {
  test('reads a stored row', () => {
    const row = {
      state: 2,
      stability: 12.5,
      difficulty: 4.2,
      reps: 7,
      lapses: 1,
      step: 0,
      due: '2026-03-20T08:00:00.000Z',
      last_reviewed: '2026-03-01T08:00:00.000Z',
      interval_days: 19,
    }
    expect(hydrateCard(row)).toEqual({
      state: State.Review,
      stability: 12.5,
      difficulty: 4.2,
      reps: 7,
      lapses: 1,
      learning_steps: 0,
      due: Date.UTC(2026, 2, 20, 8),
      last_review: Date.UTC(2026, 2, 1, 8),
      elapsed_days: 0,
      scheduled_days: 0,
    })
  })

  test('missing and unreadable values never reach the engine', () => {
    expect(hydrateCard({})).toEqual({
      state: State.New,
      stability: 0,
      difficulty: 0,
      reps: 0,
      lapses: 0,
      learning_steps: 0,
      due: T0,
      last_review: null,
      elapsed_days: 0,
      scheduled_days: 0,
    })
    expect(hydrateCard({ due: 'soon', last_review: 'yesterday' })).toMatchObject({ due: T0, last_review: null })
    expect(hydrateCard({ due: '', last_review: 0, last_reviewed: T0 - HOUR })).toMatchObject({
      due: T0,
      last_review: T0 - HOUR,
    })
    expect(hydrateCard({ step: 1, due: T0 + HOUR, last_review: T0 - HOUR })).toMatchObject({
      learning_steps: 1,
      due: T0 + HOUR,
      last_review: T0 - HOUR,
    })
  })
})

test.each([
  [T0 - 1, false],
  [T0, false],
  [T0 + 1, true],
  [T0 + 8 * HOUR, true],
  [T0 + 8 * HOUR + 1, false],
  [new Date(T0 + 10 * 60_000).toISOString(), true],
])('shouldRequeue(%s) is %s', (due, want) => {
  expect(shouldRequeue(due)).toBe(want)
  expect(shouldRequeue(due, T0)).toBe(want)
})
