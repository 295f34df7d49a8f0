// Plain const objects rather than TS enums so the module also loads under
// type-stripping runtimes.

export const Rating = {
  Manual: 0,
  Again: 1,
  Hard: 2,
  Good: 3,
  Easy: 4,
} as const
export type Rating = (typeof Rating)[keyof typeof Rating]
/** The four grades a review can carry. */
export type Grade = Exclude<Rating, 0>

export const State = {
  New: 0,
  Learning: 1,
  Review: 2,
  Relearning: 3,
} as const
export type State = (typeof State)[keyof typeof State]

export const GRADES: readonly Grade[] = [Rating.Again, Rating.Hard, Rating.Good, Rating.Easy]

/** The in-memory card the engine works on. Times are epoch milliseconds (UTC). */
export interface SchedulerCard {
  state: State
  stability: number
  difficulty: number
  due: number
  last_review: number | null
  elapsed_days: number
  scheduled_days: number
  reps: number
  lapses: number
  learning_steps: number
}

export interface ReviewLog {
  rating: Grade
  /** The card as it was before this review. */
  state: State
  due: number
  stability: number
  difficulty: number
  /** Day gap used for this review. */
  elapsed_days: number
  last_elapsed_days: number
  scheduled_days: number
  learning_steps: number
  review: number
}

export interface Outcome {
  card: SchedulerCard
  log: ReviewLog
}

export type GradePreview = Record<Grade, Outcome>

export interface MemoryState {
  difficulty: number
  stability: number
}
