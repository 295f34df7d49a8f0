// FSRS-6 memory model with same-day stability updates and fixed learning steps.
// Pure computation: one engine per page, built from the user's weights and
// desired retention; every call works only on the card it is given.

import { clamp, DAY_MS, MINUTE_MS, round8, roundHalfUp, toMillis, utcDaysBetween } from './math.ts'
import type { DateInput } from './math.ts'
import { GRADES, Rating, State } from './types.ts'
import type { Grade, GradePreview, MemoryState, Outcome, ReviewLog, SchedulerCard } from './types.ts'

export const DEFAULT_WEIGHTS: readonly number[] = Object.freeze([
  0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001, 1.8722, 0.1666, 0.796, 1.4835,
  0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542,
])

/** [min, max] per weight; user-trained weights can drift outside what the model tolerates. */
export const WEIGHT_BOUNDS: readonly (readonly [number, number])[] = Object.freeze([
  [0.001, 100], [0.001, 100], [0.001, 100], [0.001, 100],
  [1, 10], [0.001, 4], [0.001, 4], [0.001, 0.75],
  [0, 4.5], [0, 0.8], [0.001, 3.5], [0.001, 5],
  [0.001, 0.25], [0.001, 0.9], [0, 4], [0, 1],
  [1, 6], [0, 2], [0, 2], [0.01, 0.8], [0.1, 0.8],
] as const)

export const DEFAULT_RETENTION = 0.9
export const MAXIMUM_INTERVAL = 36500
export const LEARNING_STEPS: readonly number[] = Object.freeze([1, 10])
export const RELEARNING_STEPS: readonly number[] = Object.freeze([10])

const S_MIN = 0.001
const S_MAX = 36500
/** Initial stability never starts below this, whatever w0..w3 say. */
const S0_FLOOR = 0.1

export interface EngineOptions {
  weights?: readonly number[]
  requestRetention?: number
  maximumInterval?: number
  /** Minutes. */
  learningSteps?: readonly number[]
  /** Minutes. */
  relearningSteps?: readonly number[]
}

interface StepEntry {
  minutes: number
  next: number
}

/** Missing or non-numeric entries count as 0; then every weight is held inside its bound. */
export function clampWeights(raw: readonly number[]): number[] {
  return WEIGHT_BOUNDS.map(([lo, hi], i) => {
    const v = raw[i]
    return clamp(typeof v === 'number' && Number.isFinite(v) ? v : 0, lo, hi)
  })
}

function isGrade(value: unknown): value is Grade {
  return (
    typeof value === 'number' && Number.isInteger(value) && value >= Rating.Again && value <= Rating.Easy
  )
}

export class FsrsEngine {
  readonly w: readonly number[]
  readonly requestRetention: number
  readonly maximumInterval: number
  readonly learningSteps: readonly number[]
  readonly relearningSteps: readonly number[]
  readonly decay: number
  readonly factor: number
  readonly intervalModifier: number

  constructor(options: EngineOptions = {}) {
    const r = options.requestRetention ?? DEFAULT_RETENTION
    if (!(r > 0 && r <= 1)) throw new Error('Requested retention rate should be in the range (0,1]')
    this.requestRetention = r
    this.w = Object.freeze(clampWeights(options.weights ?? DEFAULT_WEIGHTS))
    this.maximumInterval = options.maximumInterval ?? MAXIMUM_INTERVAL
    this.learningSteps = options.learningSteps ?? LEARNING_STEPS
    this.relearningSteps = options.relearningSteps ?? RELEARNING_STEPS
    this.decay = -this.w[20]
    // Chosen so that the curve passes through R = 0.9 at t = S.
    this.factor = round8(Math.pow(0.9, 1 / this.decay) - 1)
    this.intervalModifier = round8((Math.pow(r, 1 / this.decay) - 1) / this.factor)
  }

  /** Probability of recall after t days at stability S. */
  forgettingCurve(t: number, s: number): number {
    return round8(Math.pow(1 + (this.factor * t) / s, this.decay))
  }

  initStability(g: Grade): number {
    return Math.max(this.w[g - 1], S0_FLOOR)
  }

  /** Unclamped; the Easy value is the mean-reversion target and may be below 1. */
  rawInitDifficulty(g: Grade): number {
    return round8(this.w[4] - Math.exp((g - 1) * this.w[5]) + 1)
  }

  initDifficulty(g: Grade): number {
    return clamp(this.rawInitDifficulty(g), 1, 10)
  }

  nextDifficulty(d: number, g: Grade): number {
    const delta = -this.w[6] * (g - 3)
    // Linear damping: changes shrink as D approaches 10.
    const damped = round8((delta * (10 - d)) / 9)
    const next = d + damped
    const reverted = round8(this.w[7] * this.rawInitDifficulty(Rating.Easy) + (1 - this.w[7]) * next)
    return clamp(reverted, 1, 10)
  }

  nextRecallStability(d: number, s: number, r: number, g: Grade): number {
    const w = this.w
    const hardPenalty = g === Rating.Hard ? w[15] : 1
    const easyBonus = g === Rating.Easy ? w[16] : 1
    const grown =
      s *
      (1 +
        Math.exp(w[8]) *
          (11 - d) *
          Math.pow(s, -w[9]) *
          (Math.exp((1 - r) * w[10]) - 1) *
          hardPenalty *
          easyBonus)
    return round8(clamp(grown, S_MIN, S_MAX))
  }

  nextForgetStability(d: number, s: number, r: number): number {
    const w = this.w
    const forget = round8(
      clamp(
        w[11] * Math.pow(d, -w[12]) * (Math.pow(s + 1, w[13]) - 1) * Math.exp((1 - r) * w[14]),
        S_MIN,
        S_MAX,
      ),
    )
    // A lapse may never leave the card more stable than a same-day Again would.
    const shortTermCap = Math.max(round8(s / Math.exp(w[17] * w[18])), S_MIN)
    return Math.min(shortTermCap, forget)
  }

  nextShortTermStability(s: number, g: Grade): number {
    const w = this.w
    let growth = Math.pow(s, -w[19]) * Math.exp(w[17] * (g - 3 + w[18]))
    if (g >= Rating.Hard) growth = Math.max(growth, 1)
    return round8(clamp(s * growth, S_MIN, S_MAX))
  }

  /** New memory state after grade g, t days after the last review; r defaults to R(t, S). */
  nextMemoryState(memory: MemoryState, t: number, g: Grade, r?: number): MemoryState {
    const { difficulty: d, stability: s } = memory
    if (d === 0 && s === 0) {
      return { difficulty: this.initDifficulty(g), stability: this.initStability(g) }
    }
    if (!(d >= 1 && s >= S_MIN)) {
      throw new Error(`Invalid memory state { difficulty: ${d}, stability: ${s} }`)
    }
    let stability: number
    if (t === 0) stability = this.nextShortTermStability(s, g)
    else if (g === Rating.Again) stability = this.nextForgetStability(d, s, r ?? this.forgettingCurve(t, s))
    else stability = this.nextRecallStability(d, s, r ?? this.forgettingCurve(t, s), g)
    return { difficulty: this.nextDifficulty(d, g), stability }
  }

  /** Whole days to the next review for stability s, at the engine's retention. */
  nextInterval(s: number): number {
    return Math.min(Math.max(1, roundHalfUp(s * this.intervalModifier)), this.maximumInterval)
  }

  /** The minute step for grade g, or null when the grade graduates the card. */
  learningStep(state: State, step: number, g: Grade): StepEntry | null {
    const relearning = state === State.Review || state === State.Relearning
    const steps = relearning ? this.relearningSteps : this.learningSteps
    const n = steps.length
    if (n === 0 || step >= n) return null
    if (state === State.Review) {
      return g === Rating.Again ? { minutes: steps[step], next: 0 } : null
    }
    switch (g) {
      case Rating.Again:
        return { minutes: steps[0], next: 0 }
      case Rating.Hard:
        return {
          minutes: n === 1 ? roundHalfUp(steps[0] * 1.5) : roundHalfUp((steps[0] + steps[1]) / 2),
          next: step,
        }
      case Rating.Good:
        return step + 1 < n ? { minutes: steps[step + 1], next: step + 1 } : null
      case Rating.Easy:
        return null
    }
  }

  /** Day gap between the card's last review and `now`, on UTC calendar dates. */
  elapsedDays(card: SchedulerCard, now: number): number {
    if (card.state === State.New || card.last_review === null || card.last_review === undefined) return 0
    const t = utcDaysBetween(toMillis(card.last_review), now)
    if (t < 0) throw new Error(`Invalid delta_t "${t}"`)
    return t
  }

  /** Outcomes of all four grades from the same card and the same instant. */
  repeat(card: SchedulerCard, now: DateInput): GradePreview {
    const at = toMillis(now)
    const t = this.elapsedDays(card, at)
    const memory: MemoryState = { difficulty: card.difficulty, stability: card.stability }
    const base: SchedulerCard = {
      ...card,
      reps: card.reps + 1,
      last_review: at,
      elapsed_days: t,
    }
    const make = (g: Grade, m: MemoryState): SchedulerCard => ({ ...base, ...m })
    const out = {} as Record<Grade, SchedulerCard>

    switch (card.state) {
      case State.New:
        for (const g of GRADES) {
          out[g] = this.applyStep(make(g, this.nextMemoryState(memory, 0, g)), card, g, State.Learning, at)
        }
        break
      case State.Learning:
      case State.Relearning:
        for (const g of GRADES) {
          out[g] = this.applyStep(make(g, this.nextMemoryState(memory, t, g)), card, g, card.state, at)
        }
        break
      case State.Review: {
        const r = this.forgettingCurve(t, card.stability)
        const [again, hard, good, easy] = GRADES.map((g) => make(g, this.nextMemoryState(memory, t, g, r)))
        again.lapses += 1
        out[Rating.Again] = this.applyStep(again, card, Rating.Again, State.Relearning, at)
        // Intervals chosen together so the buttons always read Hard < Good < Easy.
        let h = this.nextInterval(hard.stability)
        let g = this.nextInterval(good.stability)
        h = Math.min(h, g)
        g = Math.max(g, h + 1)
        const e = Math.max(this.nextInterval(easy.stability), g + 1)
        out[Rating.Hard] = this.toReview(hard, h, at)
        out[Rating.Good] = this.toReview(good, g, at)
        out[Rating.Easy] = this.toReview(easy, e, at)
        break
      }
      default:
        throw new Error(`Invalid state "${String(card.state)}"`)
    }

    const result = {} as GradePreview
    for (const g of GRADES) result[g] = { card: out[g], log: this.makeLog(card, g, t, at) }
    return result
  }

  /** Outcome of one grade; identical to the matching entry of repeat(). */
  next(card: SchedulerCard, now: DateInput, grade: number): Outcome {
    if (!isGrade(grade)) throw new Error(`Invalid grade "${grade}",expected 1-4`)
    return this.repeat(card, now)[grade]
  }

  private toReview(card: SchedulerCard, days: number, at: number): SchedulerCard {
    card.state = State.Review
    card.learning_steps = 0
    card.scheduled_days = days
    card.due = at + days * DAY_MS
    return card
  }

  private applyStep(next: SchedulerCard, prev: SchedulerCard, g: Grade, target: State, at: number): SchedulerCard {
    const entry = this.learningStep(prev.state, prev.learning_steps, g)
    const minutes = entry?.minutes ?? 0
    if (entry && minutes > 0 && minutes < 1440) {
      next.state = target
      next.learning_steps = entry.next
      next.scheduled_days = 0
      next.due = at + roundHalfUp(minutes) * MINUTE_MS
    } else if (entry && minutes >= 1440) {
      next.state = State.Review
      next.learning_steps = entry.next
      next.scheduled_days = Math.floor(minutes / 1440)
      next.due = at + roundHalfUp(minutes) * MINUTE_MS
    } else {
      this.toReview(next, this.nextInterval(next.stability), at)
    }
    return next
  }

  private makeLog(card: SchedulerCard, g: Grade, t: number, at: number): ReviewLog {
    return {
      rating: g,
      state: card.state,
      due: card.due,
      stability: card.stability,
      difficulty: card.difficulty,
      elapsed_days: t,
      last_elapsed_days: card.elapsed_days,
      scheduled_days: card.scheduled_days,
      learning_steps: card.learning_steps,
      review: at,
    }
  }
}
