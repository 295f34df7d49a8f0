// Phases of the pomodoro timer and the rules of phase changes and resuming after a restart.

export type PomodoroMode = 'focus' | 'short' | 'long'

export interface PomodoroPhase {
  label: string
  duration: number // seconds
  color: string
}

export const POMODORO_PHASES: Readonly<Record<PomodoroMode, PomodoroPhase>> = {
  focus: { label: 'Focus Time', duration: 1500, color: '#FFC107' },
  short: { label: 'Short Break', duration: 300, color: '#69F0AE' },
  long: { label: 'Long Break', duration: 900, color: '#40C4FF' },
}

export const RING_CIRCUMFERENCE = 339.29

export interface PomodoroSnapshot {
  mode: PomodoroMode
  timeLeft: number
  isRunning: boolean
  cycles: number
  savedAt: number
}

export function isPomodoroMode(value: unknown): value is PomodoroMode {
  return value === 'focus' || value === 'short' || value === 'long'
}

/** Mode and cycle count after a phase ends (completed or skipped); the next phase waits for start. */
export function nextPhase(mode: PomodoroMode, cycles: number): { mode: PomodoroMode; cycles: number } {
  if (mode !== 'focus') return { mode: 'focus', cycles }
  const done = cycles + 1
  return { mode: done % 4 === 0 ? 'long' : 'short', cycles: done }
}

export function sameLocalDay(a: number, b: number): boolean {
  const x = new Date(a)
  const y = new Date(b)
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate()
}

function wholeNumber(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : fallback
}

export type ResumePlan =
  | { kind: 'defaults' }
  | { kind: 'fresh' }
  | { kind: 'restore'; mode: PomodoroMode; cycles: number; timeLeft: number; run: boolean; complete: boolean }

/** What to do at start-up with the saved state (anything not a saved object keeps the defaults). */
export function planResume(saved: unknown, at: number): ResumePlan {
  if (!saved || typeof saved !== 'object' || Array.isArray(saved)) return { kind: 'defaults' }
  const s = saved as Record<string, unknown>
  const savedAt = wholeNumber(s.savedAt, 0)
  if (!sameLocalDay(savedAt, at)) return { kind: 'fresh' }
  const mode = isPomodoroMode(s.mode) ? s.mode : 'focus'
  const cycles = wholeNumber(s.cycles, 0)
  const timeLeft = wholeNumber(s.timeLeft, POMODORO_PHASES[mode].duration)
  if (s.isRunning === true && savedAt > 0) {
    const remaining = timeLeft - Math.floor((at - savedAt) / 1000)
    if (remaining > 0) return { kind: 'restore', mode, cycles, timeLeft: remaining, run: true, complete: false }
    return { kind: 'restore', mode, cycles, timeLeft: 0, run: false, complete: true }
  }
  return { kind: 'restore', mode, cycles, timeLeft, run: false, complete: false }
}

/** "<minutes>:<seconds>" with two-digit seconds. */
export function formatClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

export function ringOffset(timeLeft: number, maxTime: number): number {
  return RING_CIRCUMFERENCE * (1 - (maxTime > 0 ? timeLeft / maxTime : 0))
}
