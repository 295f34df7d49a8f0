import { describe, expect, test } from 'vitest'
import { FsrsEngine } from './engine.ts'
import { Rating, State } from './types.ts'
import type { Grade, SchedulerCard } from './types.ts'

const MIN = 60_000
const DAY = 86_400_000
// Midday, so that minute offsets never cross a UTC date.
const T0 = Date.UTC(2026, 2, 10, 12, 0, 0)

function card(fields: Partial<SchedulerCard> = {}): SchedulerCard {
  return {
    state: State.New,
    stability: 0,
    difficulty: 0,
    due: T0,
    last_review: null,
    elapsed_days: 0,
    scheduled_days: 0,
    reps: 0,
    lapses: 0,
    learning_steps: 0,
    ...fields,
  }
}

const engine = new FsrsEngine()

describe('derived constants', () => {
  test('factor and forgetting curve with the default decay', () => {
    expect(engine.factor).toBe(0.98034649)
    expect(engine.forgettingCurve(10, 10)).toBe(0.9)
    expect(engine.forgettingCurve(20, 10)).toBe(0.84588465)
  })

  test.each([
    [0.75, 5.56954625],
    [0.8, 3.3159598],
    [0.85, 1.90642614],
    [0.9, 1],
    [0.95, 0.40255869],
    [0.97, 0.22276844],
  ])('interval modifier for retention %s is %s', (r, modifier) => {
    expect(new FsrsEngine({ requestRetention: r }).intervalModifier).toBe(modifier)
  })
})

describe('worked results with default weights and r = 0.9', () => {
  const newCard = card()
  // New -> Good, then reviewed again ten minutes later on the same UTC date.
  const learningStep1 = engine.repeat(newCard, T0)[Rating.Good].card
  const learningAt = T0 + 10 * MIN
  const review = card({ state: State.Review, difficulty: 5, stability: 10, last_review: T0 - 10 * DAY, reps: 5, lapses: 2 })

  type Row = [string, SchedulerCard, number, Grade, State, number, number, number, number, number]
  // label, start, at, grade, state, step, D, S, due offset (ms), lapses
  const rows: Row[] = [
    ['New Again', newCard, T0, Rating.Again, State.Learning, 0, 6.4133, 0.212, 1 * MIN, 0],
    ['New Hard', newCard, T0, Rating.Hard, State.Learning, 0, 5.11217071, 1.2931, 6 * MIN, 0],
    ['New Good', newCard, T0, Rating.Good, State.Learning, 1, 2.11810397, 2.3065, 10 * MIN, 0],
    ['New Easy', newCard, T0, Rating.Easy, State.Review, 0, 1, 8.2956, 8 * DAY, 0],
    ['Learning 1 Again', learningStep1, learningAt, Rating.Again, State.Learning, 0, 7.39450274, 0.77508398, 1 * MIN, 0],
    ['Learning 1 Hard', learningStep1, learningAt, Rating.Hard, State.Learning, 1, 4.75285849, 2.3065, 6 * MIN, 0],
    ['Learning 1 Good', learningStep1, learningAt, Rating.Good, State.Review, 0, 2.11121424, 2.3065, 2 * DAY, 0],
    ['Learning 1 Easy', learningStep1, learningAt, Rating.Easy, State.Review, 0, 1, 3.94605407, 4 * DAY, 0],
    ['Review Again', review, T0, Rating.Again, State.Relearning, 0, 8.34176237, 1.39198697, 10 * MIN, 3],
    ['Review Hard', review, T0, Rating.Hard, State.Review, 0, 6.66599536, 23.24687511, 23 * DAY, 2],
    ['Review Good', review, T0, Rating.Good, State.Review, 0, 4.99022837, 32.02672948, 32 * DAY, 2],
    ['Review Easy', review, T0, Rating.Easy, State.Review, 0, 3.31446137, 51.25386165, 51 * DAY, 2],
  ]

  test.each(rows)('%s', (_label, start, at, grade, state, step, d, s, offset, lapses) => {
    const { card: next, log } = engine.next(start, at, grade)
    expect(next).toMatchObject({
      state,
      learning_steps: step,
      difficulty: d,
      stability: s,
      due: at + offset,
      lapses,
      reps: start.reps + 1,
      last_review: at,
    })
    expect(next.scheduled_days).toBe(offset >= DAY ? offset / DAY : 0)
    expect(log.elapsed_days).toBe(start === review ? 10 : 0)
    expect(engine.repeat(start, at)[grade]).toEqual({ card: next, log })
  })
})

describe('learning and relearning steps', () => {
  // grade -> [state, step, minutes] or null for graduation to Review
  type Expect = Record<Grade, [State, number, number] | null>
  const cases: [string, SchedulerCard, Expect][] = [
    [
      'Learning at step 0',
      card({ state: State.Learning, difficulty: 5, stability: 2, last_review: T0 - MIN }),
      { 1: [State.Learning, 0, 1], 2: [State.Learning, 0, 6], 3: [State.Learning, 1, 10], 4: null },
    ],
    [
      'Relearning at step 0',
      card({ state: State.Relearning, difficulty: 5, stability: 2, last_review: T0 - MIN }),
      { 1: [State.Relearning, 0, 10], 2: [State.Relearning, 0, 15], 3: null, 4: null },
    ],
    [
      'Learning at step 2',
      card({ state: State.Learning, difficulty: 5, stability: 2, last_review: T0 - MIN, learning_steps: 2 }),
      { 1: null, 2: null, 3: null, 4: null },
    ],
    [
      'Relearning at step 1',
      card({ state: State.Relearning, difficulty: 5, stability: 2, last_review: T0 - MIN, learning_steps: 1 }),
      { 1: null, 2: null, 3: null, 4: null },
    ],
  ]

  test.each(cases)('%s', (_label, start, expected) => {
    const preview = engine.repeat(start, T0)
    for (const g of [1, 2, 3, 4] as Grade[]) {
      const next = preview[g].card
      const want = expected[g]
      if (want) {
        expect(next).toMatchObject({ state: want[0], learning_steps: want[1], scheduled_days: 0, due: T0 + want[2] * MIN })
      } else {
        expect(next.state).toBe(State.Review)
        expect(next.learning_steps).toBe(0)
        expect(next.due).toBe(T0 + engine.nextInterval(next.stability) * DAY)
      }
      // Only a lapse from Review counts.
      expect(next.lapses).toBe(0)
    }
  })
})

describe('edge cases', () => {
  test.each([State.Learning, State.Review, State.Relearning])(
    'state %s with D and S both 0 starts from the initial values but keeps its step handling',
    (state) => {
      const start = card({ state, last_review: T0 - DAY })
      const preview = engine.repeat(start, T0)
      const initial: Record<Grade, [number, number]> = {
        1: [6.4133, 0.212],
        2: [5.11217071, 1.2931],
        3: [2.11810397, 2.3065],
        4: [1, 8.2956],
      }
      for (const g of [1, 2, 3, 4] as Grade[]) {
        expect([preview[g].card.difficulty, preview[g].card.stability]).toEqual(initial[g])
      }
      const again = preview[Rating.Again].card
      if (state === State.Learning) expect(again).toMatchObject({ state: State.Learning, due: T0 + MIN, lapses: 0 })
      if (state === State.Relearning) expect(again).toMatchObject({ state: State.Relearning, due: T0 + 10 * MIN, lapses: 0 })
      if (state === State.Review) {
        expect(again).toMatchObject({ state: State.Relearning, due: T0 + 10 * MIN, lapses: 1 })
        // Hard 1, Good 2, Easy 8 days.
        expect([2, 3, 4].map((g) => preview[g as Grade].card.scheduled_days)).toEqual([1, 2, 8])
      }
    },
  )

  test('a Review card past its relearning steps lapses straight back to Review', () => {
    const start = card({ state: State.Review, difficulty: 5, stability: 10, last_review: T0 - 10 * DAY, learning_steps: 1, lapses: 2 })
    const next = engine.next(start, T0, Rating.Again).card
    expect(next).toMatchObject({ state: State.Review, learning_steps: 0, stability: 1.39198697, lapses: 3 })
    expect(next.scheduled_days).toBe(1)
    expect(next.due).toBe(T0 + DAY)
  })

  test('elapsed days follow UTC dates, not hours', () => {
    const learning = (lastReview: number) =>
      card({ state: State.Learning, difficulty: 2.11810397, stability: 2.3065, learning_steps: 1, last_review: lastReview })

    // 23 hours apart on one UTC date: same-day formula.
    const sameDay = engine.next(learning(Date.UTC(2026, 2, 10, 0, 30)), Date.UTC(2026, 2, 10, 23, 30), Rating.Good)
    expect(sameDay.log.elapsed_days).toBe(0)
    expect(sameDay.card.stability).toBe(2.3065)

    // Ten minutes apart across UTC midnight: a day has passed.
    const lastReview = Date.UTC(2026, 2, 10, 23, 55)
    const nextDay = engine.next(learning(lastReview), Date.UTC(2026, 2, 11, 0, 5), Rating.Good)
    expect(nextDay.log.elapsed_days).toBe(1)
    expect(nextDay.card.stability).toBe(
      engine.nextRecallStability(2.11810397, 2.3065, engine.forgettingCurve(1, 2.3065), Rating.Good),
    )
    expect(nextDay.card.stability).toBeGreaterThan(2.3065)
  })

  test('a lapse never leaves more stability than a same-day Again would', () => {
    // Long gap on a low-difficulty card: the lapse formula alone would exceed S / exp(w17 * w18).
    const start = card({ state: State.Review, difficulty: 1, stability: 0.2, last_review: T0 - 1000 * DAY })
    const w = engine.w
    const next = engine.next(start, T0, Rating.Again).card
    const forget = engine.nextForgetStability(1, 0.2, engine.forgettingCurve(1000, 0.2))
    expect(next.stability).toBe(forget)
    expect(forget).toBe(Math.round((0.2 / Math.exp(w[17] * w[18])) * 1e8) / 1e8)
  })

  test('in Review, Hard < Good < Easy by at least a day each, even when stabilities round alike', () => {
    // Same-day review of a 1-day card: Hard 1, Good 1.05, Easy 1.81 all round to 1 or 2.
    const tight = card({ state: State.Review, difficulty: 5, stability: 1, last_review: T0 - MIN })
    const p = engine.repeat(tight, T0)
    expect([p[2].card.scheduled_days, p[3].card.scheduled_days, p[4].card.scheduled_days]).toEqual([1, 2, 3])

    for (const r of [0.75, 0.9, 0.97]) {
      const e = new FsrsEngine({ requestRetention: r })
      for (const s of [0.01, 0.4, 3, 50, 4000]) {
        for (const t of [0, 1, 30, 900]) {
          const q = e.repeat(card({ state: State.Review, difficulty: 7, stability: s, last_review: T0 - t * DAY }), T0)
          const [h, g, ez] = [q[2], q[3], q[4]].map((o) => o.card.scheduled_days)
          expect(h).toBeGreaterThanOrEqual(1)
          expect(g).toBeGreaterThan(h)
          expect(ez).toBeGreaterThan(g)
        }
      }
    }
  })

  test('retention 0.97 shrinks intervals but not below a day; 0.75 stretches them up to 36500 days', () => {
    const graduating = card({ state: State.Learning, difficulty: 2.11810397, stability: 2.3065, learning_steps: 1, last_review: T0 - MIN })
    expect(new FsrsEngine({ requestRetention: 0.97 }).next(graduating, T0, Rating.Good).card.scheduled_days).toBe(1)
    expect(new FsrsEngine({ requestRetention: 0.75 }).next(graduating, T0, Rating.Good).card.scheduled_days).toBe(13)

    const huge = { ...graduating, stability: 36000 }
    const capped = new FsrsEngine({ requestRetention: 0.75 }).next(huge, T0, Rating.Good).card
    expect(capped.scheduled_days).toBe(36500)
    expect(capped.due).toBe(T0 + 36500 * DAY)
  })

  test('weights are held inside their bounds; w0 = 0 gives an Again stability of 0.1', () => {
    const weights = [0, 1.2931, 2.3065, 8.2956, 20, 0.8334, 3.0194, 0.001, 1.8722, 0.1666, 0.796, 1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 0, 0.5425, 0.0912, 0.0658, 0.05]
    const e = new FsrsEngine({ weights })
    expect([e.w[0], e.w[4], e.w[16], e.w[20]]).toEqual([0.001, 10, 1, 0.1])
    expect(e.next(card(), T0, Rating.Again).card.stability).toBe(0.1)
  })
})

describe('failures', () => {
  const review = card({ state: State.Review, difficulty: 5, stability: 10, last_review: T0 - DAY })

  test.each([
    [0, 'Invalid grade "0",expected 1-4'],
    [5, 'Invalid grade "5",expected 1-4'],
    [2.5, 'Invalid grade "2.5",expected 1-4'],
    [Number.NaN, 'Invalid grade "NaN",expected 1-4'],
  ])('grade %s is refused', (grade, message) => {
    expect(() => engine.next(review, T0, grade)).toThrow(message)
  })

  test('a last review on a later UTC date is a negative day gap', () => {
    const ahead = { ...review, last_review: T0 + DAY }
    expect(() => engine.repeat(ahead, T0)).toThrow('Invalid delta_t "-1"')
  })

  test.each([
    [0.5, 3],
    [5, 0],
    [0, 3],
  ])('memory state D %s, S %s is refused', (difficulty, stability) => {
    const bad = { ...review, difficulty, stability }
    expect(() => engine.next(bad, T0, Rating.Good)).toThrow(
      `Invalid memory state { difficulty: ${difficulty}, stability: ${stability} }`,
    )
  })

  test.each([0, -0.1, 1.01, Number.NaN])('retention %s is refused', (r) => {
    expect(() => new FsrsEngine({ requestRetention: r })).toThrow(
      'Requested retention rate should be in the range (0,1]',
    )
  })

  test('retention 1 is accepted', () => {
    expect(new FsrsEngine({ requestRetention: 1 }).intervalModifier).toBe(0)
  })

  test('unreadable dates are named in the message', () => {
    expect(() => engine.repeat(review, 'not a date')).toThrow('Invalid date:[not a date]')
    expect(() => engine.repeat({ ...review, last_review: Number.NaN }, T0)).toThrow('Invalid date:[NaN]')
  })
})
