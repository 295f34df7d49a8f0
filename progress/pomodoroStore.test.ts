import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { keyValueStore } from '../store/keyValueStore'
import { secureStorage } from '../store/secureStorage'
import { POMODORO_STORAGE_KEY } from '../store/storageKeys'
import { usePomodoroStore } from './pomodoroStore'
import { formatClock, nextPhase, ringOffset, type PomodoroMode } from './pomodoroRules'

// Local wall-clock times of one day, as the timer sees them.
const at = (h: number, m: number, s = 0, day = 15) => new Date(2026, 11, day, h, m, s).getTime()

describe('pomodoro store', () => {
  let clock = 0
  let play: MockInstance
  let opened: ReturnType<typeof usePomodoroStore>[] = []

  // One app run: a fresh store on a fresh pinia.
  function openApp() {
    setActivePinia(createPinia())
    const store = usePomodoroStore()
    opened.push(store)
    return store
  }

  // The ticker fires once per second while the clock moves along with it.
  function runSeconds(n: number): void {
    for (let i = 0; i < n; i++) {
      clock += 1000
      vi.advanceTimersByTime(1000)
    }
  }

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    setClock(() => clock)
    play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve())
    await keyValueStore.removeItem(POMODORO_STORAGE_KEY)
  })

  afterEach(async () => {
    // Let every run's writes land before the next test clears the key.
    for (const store of opened.splice(0)) {
      await store.flushSaves()
      store.$dispose()
    }
    vi.useRealTimers()
    setClock(null)
    play.mockRestore()
  })

  describe('resuming a focus phase started at 10:00 and closed at 10:10', () => {
    async function closeAfterTenMinutes(): Promise<void> {
      clock = at(10, 0)
      const store = openApp()
      store.start()
      runSeconds(600)
      expect(store.timeLeft).toBe(900)
      await store.flushSaves()
      // Closing the window ends the run without a pause.
      store.$dispose()
    }

    it.each([
      { reopen: at(10, 20), mode: 'focus', timeLeft: 300, running: true, cycles: 0, sound: 0 },
      { reopen: at(10, 40), mode: 'short', timeLeft: 300, running: false, cycles: 1, sound: 1 },
    ])('reopened at $reopen: $mode with $timeLeft s, running $running', async (k) => {
      await closeAfterTenMinutes()
      clock = k.reopen
      const store = openApp()
      await store.loadState()
      expect({ mode: store.mode, timeLeft: store.timeLeft, running: store.isRunning, cycles: store.cycles }).toEqual({
        mode: k.mode,
        timeLeft: k.timeLeft,
        running: k.running,
        cycles: k.cycles,
      })
      expect(play).toHaveBeenCalledTimes(k.sound)
      if (k.running) {
        // The resumed phase keeps ticking.
        runSeconds(3)
        expect(store.timeLeft).toBe(297)
      }
      store.$dispose()
    })
  })

  it('starts a later day as a fresh focus phase with cycle 0 and saves that', async () => {
    clock = at(10, 0)
    await secureStorage.setItem(POMODORO_STORAGE_KEY, {
      mode: 'long',
      timeLeft: 420,
      isRunning: true,
      cycles: 4,
      savedAt: at(23, 50, 0, 14),
    })
    const store = openApp()
    await store.loadState()
    expect([store.mode, store.timeLeft, store.isRunning, store.cycles]).toEqual(['focus', 1500, false, 0])
    expect(play).not.toHaveBeenCalled()
    expect(await secureStorage.getItem(POMODORO_STORAGE_KEY)).toMatchObject({ mode: 'focus', cycles: 0, savedAt: clock })
  })

  it('restores a paused phase as it was and keeps defaults when nothing or garbage is stored', async () => {
    clock = at(9, 0)
    await secureStorage.setItem(POMODORO_STORAGE_KEY, { mode: 'short', timeLeft: 123, isRunning: false, cycles: 2, savedAt: at(8, 0) })
    let store = openApp()
    await store.loadState()
    expect([store.mode, store.timeLeft, store.isRunning, store.cycles]).toEqual(['short', 123, false, 2])

    for (const stored of [null, 'ENC:not-decryptable']) {
      await keyValueStore.setItem(POMODORO_STORAGE_KEY, stored)
      store = openApp()
      await store.loadState()
      expect([store.mode, store.timeLeft, store.isRunning, store.cycles]).toEqual(['focus', 1500, false, 0])
    }
  })

  it('completes a phase on the tick after 0:00, counts focus phases and sends the fourth to a long break', async () => {
    clock = at(11, 0)
    const store = openApp()
    store.setMode('short')
    store.start()
    runSeconds(300)
    expect([store.mode, store.timeLeft]).toEqual(['short', 0])
    runSeconds(1)
    expect([store.mode, store.timeLeft, store.isRunning, store.cycles]).toEqual(['focus', 1500, false, 0])
    expect(play).toHaveBeenCalledTimes(1)
    // The next phase waits for start.
    runSeconds(5)
    expect(store.timeLeft).toBe(1500)

    // Skipping counts as completing.
    const seen: [PomodoroMode, number][] = []
    for (let i = 0; i < 8; i++) {
      store.skip()
      seen.push([store.mode, store.cycles])
    }
    expect(seen).toEqual([
      ['short', 1],
      ['focus', 1],
      ['short', 2],
      ['focus', 2],
      ['short', 3],
      ['focus', 3],
      ['long', 4],
      ['focus', 4],
    ])
    store.$dispose()
  })

  it('keeps one ticker, saves on pause and every fifth second, and stores only encrypted text', async () => {
    clock = at(12, 0)
    const store = openApp()
    store.start()
    store.start()
    runSeconds(7)
    expect(store.timeLeft).toBe(1493)
    await store.flushSaves()
    // The last save was at 1,495 s left (the fifth second), not on every tick.
    expect(await secureStorage.getItem(POMODORO_STORAGE_KEY)).toMatchObject({ timeLeft: 1495, isRunning: true })

    store.pause()
    const pausedAt = clock
    runSeconds(3)
    expect(store.timeLeft).toBe(1493)
    await store.flushSaves()
    expect(await secureStorage.getItem(POMODORO_STORAGE_KEY)).toEqual({
      mode: 'focus',
      timeLeft: 1493,
      isRunning: false,
      cycles: 0,
      savedAt: pausedAt,
    })
    const raw = await keyValueStore.getItem<string>(POMODORO_STORAGE_KEY)
    expect(raw?.startsWith('ENC:')).toBe(true)

    store.skip()
    store.reset()
    expect([store.mode, store.timeLeft, store.cycles]).toEqual(['short', 300, 0])
    store.$dispose()
  })
})

describe('pomodoro rules', () => {
  it('formats the clock and the ring', () => {
    expect([formatClock(1500), formatClock(65), formatClock(9), formatClock(0)]).toEqual(['25:00', '1:05', '0:09', '0:00'])
    expect(ringOffset(1500, 1500)).toBe(0)
    expect(ringOffset(750, 1500)).toBeCloseTo(169.645, 3)
    expect(ringOffset(0, 300)).toBeCloseTo(339.29, 5)
    expect(nextPhase('long', 4)).toEqual({ mode: 'focus', cycles: 4 })
  })
})
