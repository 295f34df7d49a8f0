// The "pomodoro" store: focus and break phases with a one-second ticker, saved through the
// secure store so a running phase survives a restart on the same day.
import { defineStore } from 'pinia'
import { computed, onScopeDispose, ref } from 'vue'
import { now } from '../app/clock'
import { secureStorage } from '../store/secureStorage'
import { POMODORO_STORAGE_KEY } from '../store/storageKeys'
import { playAlertSound } from './alertSound'
import { nextPhase, planResume, POMODORO_PHASES, type PomodoroMode, type PomodoroSnapshot } from './pomodoroRules'

export const TICK_MS = 1000

export const usePomodoroStore = defineStore('pomodoro', () => {
  const mode = ref<PomodoroMode>('focus')
  const timeLeft = ref(POMODORO_PHASES.focus.duration)
  const isRunning = ref(false)
  const cycles = ref(0)
  const isWidgetVisible = ref(false)

  const modeLabel = computed(() => POMODORO_PHASES[mode.value].label)
  const ringColor = computed(() => POMODORO_PHASES[mode.value].color)
  const maxTime = computed(() => POMODORO_PHASES[mode.value].duration)

  let ticker: ReturnType<typeof setInterval> | null = null
  // Writes go one after another, so an older snapshot never lands after a newer one.
  let saving: Promise<void> = Promise.resolve()

  function snapshot(): PomodoroSnapshot {
    return { mode: mode.value, timeLeft: timeLeft.value, isRunning: isRunning.value, cycles: cycles.value, savedAt: now() }
  }

  function save(): Promise<void> {
    const state = snapshot()
    saving = saving
      .then(() => secureStorage.setItem(POMODORO_STORAGE_KEY, state))
      .then(
        () => undefined,
        (error: unknown) => {
          // Not reported to the user; the next save tries again.
          console.warn('[Pomodoro] Saving the timer failed:', error)
        },
      )
    return saving
  }

  function stopTicker(): void {
    if (ticker !== null) clearInterval(ticker)
    ticker = null
  }

  function tick(): void {
    if (timeLeft.value > 0) {
      timeLeft.value -= 1
      if (timeLeft.value % 5 === 0) void save()
    } else {
      completePhase()
    }
  }

  function start(): void {
    if (ticker !== null) return
    isRunning.value = true
    ticker = setInterval(tick, TICK_MS)
    void save()
  }

  function pause(): void {
    stopTicker()
    isRunning.value = false
    void save()
  }

  function completePhase(): void {
    pause()
    playAlertSound()
    const next = nextPhase(mode.value, cycles.value)
    cycles.value = next.cycles
    setMode(next.mode)
  }

  function setMode(next: PomodoroMode): void {
    pause()
    mode.value = next
    timeLeft.value = POMODORO_PHASES[next].duration
    void save()
  }

  function reset(): void {
    pause()
    cycles.value = 0
    timeLeft.value = POMODORO_PHASES[mode.value].duration
    void save()
  }

  function skip(): void {
    completePhase()
  }

  async function loadState(): Promise<void> {
    let saved: unknown = null
    try {
      saved = await secureStorage.getItem(POMODORO_STORAGE_KEY)
    } catch (error) {
      console.warn('[Pomodoro] Reading the saved timer failed:', error)
      return
    }
    const plan = planResume(saved, now())
    if (plan.kind === 'defaults') return
    if (plan.kind === 'fresh') {
      stopTicker()
      mode.value = 'focus'
      cycles.value = 0
      timeLeft.value = POMODORO_PHASES.focus.duration
      isRunning.value = false
      await save()
      return
    }
    mode.value = plan.mode
    cycles.value = plan.cycles
    timeLeft.value = plan.timeLeft
    if (plan.run) start()
    else if (plan.complete) completePhase()
    await saving
  }

  // The ticker lives as long as the store (the whole run in the app).
  onScopeDispose(stopTicker)

  function toggleWidget(): void {
    isWidgetVisible.value = !isWidgetVisible.value
  }

  return {
    mode,
    timeLeft,
    isRunning,
    cycles,
    isWidgetVisible,
    modeLabel,
    ringColor,
    maxTime,
    start,
    pause,
    reset,
    setMode,
    skip,
    loadState,
    toggleWidget,
    /** Settles once every save asked for so far has been written. */
    flushSaves: () => saving,
  }
})
