// How study pages queue grades and answers: every fifth item of an instance flushes the queue,
// and the queue also goes when the network returns and when the window closes.
import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { deleteLastPulseAction, enqueuePulseGrade, enqueueQBankAnswer } from '../store/pendingActions'
import type { PulseGradePayload, QBankAnswerPayload } from '../store/qbankTypes'
import { isOnline } from './network'
import { useSyncEngine, type UseSyncEngineOptions } from './useSyncEngine'
import { useSyncStore } from './syncStore'

export const FLUSH_THRESHOLD = 5

/** An answer as a practice page hands it over; the chapter is added when it is queued. */
export type QBankAnswerRecord = Omit<QBankAnswerPayload, 'chapter_id'>

const deepCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

export function useAutoSync(options: UseSyncEngineOptions = {}) {
  const store = useSyncStore()
  const engine = useSyncEngine(options)
  const pendingReviews = ref(0)
  const pendingQbank = ref(0)
  const cleanups: Array<() => void> = []

  async function loadPending(): Promise<void> {
    await store.loadPendingCounts()
    pendingReviews.value = store.pendingPulseCount
    pendingQbank.value = store.pendingQbankCount
    if (store.hasPending && isOnline()) {
      try {
        await engine.syncPendingActions()
        await store.loadPendingCounts()
      } catch (error) {
        console.warn('[SyncStore] Start-up flush failed:', error)
      }
    }
  }

  async function flush(counter: typeof pendingReviews, kind: 'pulse' | 'qbank', failureLog: string): Promise<boolean> {
    if (!isOnline()) return false
    try {
      await engine.syncGradesOnly()
      await store.loadPendingCounts()
      counter.value = kind === 'pulse' ? store.pendingPulseCount : store.pendingQbankCount
      return true
    } catch (error) {
      console.warn(failureLog, error)
      store.setSyncError(error instanceof Error ? error.message : String(error))
      return false
    }
  }

  function flushPulse(): Promise<boolean> {
    return flush(pendingReviews, 'pulse', 'Rizad sync flush failed:')
  }

  function flushQbank(): Promise<boolean> {
    return flush(pendingQbank, 'qbank', 'QBank sync flush failed:')
  }

  /** Queues a grade locally; answers whether enough are pending to send them now. */
  async function queuePulseReview(entry: PulseGradePayload): Promise<boolean> {
    await enqueuePulseGrade(deepCopy(entry))
    pendingReviews.value++
    store.updatePendingCount('pulse', pendingReviews.value)
    return pendingReviews.value >= FLUSH_THRESHOLD
  }

  async function pushPulseReview(entry: PulseGradePayload): Promise<void> {
    if (await queuePulseReview(entry)) await flushPulse()
  }

  async function pushQbankLog(chapterId: number, record: QBankAnswerRecord): Promise<void> {
    await enqueueQBankAnswer({ ...deepCopy(record), chapter_id: chapterId })
    pendingQbank.value++
    store.updatePendingCount('qbank', pendingQbank.value)
    if (pendingQbank.value >= FLUSH_THRESHOLD) await flushQbank()
  }

  /** Sends without asking the network first; failures stay queued and are only logged. */
  async function flushAll(_force?: boolean): Promise<void> {
    try {
      await engine.syncGradesOnly()
      await store.loadPendingCounts()
      pendingReviews.value = store.pendingPulseCount
      pendingQbank.value = store.pendingQbankCount
    } catch (error) {
      console.warn('flushAll failed:', error)
    }
  }

  async function popLastPulseReview(): Promise<void> {
    const removed = await deleteLastPulseAction()
    if (!removed) return
    pendingReviews.value = Math.max(0, pendingReviews.value - 1)
    await store.loadPendingCounts()
  }

  function listen(event: string, handler: () => void): void {
    if (typeof window === 'undefined') return
    window.addEventListener(event, handler)
    cleanups.push(() => window.removeEventListener(event, handler))
  }

  function registerBeforeUnload(): void {
    // The window closes regardless; what is not sent stays queued for the next start.
    listen('beforeunload', () => {
      if (store.hasPending) engine.syncGradesOnly().catch(() => {})
    })
  }

  function registerNetworkListeners(): void {
    listen('online', () => {
      if (!store.hasPending) return
      engine
        .syncPendingActions()
        .then(() => store.loadPendingCounts())
        .catch((error: unknown) => console.warn('[SyncStore] Reconnect flush failed:', error))
    })
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      for (const cleanup of cleanups.splice(0)) cleanup()
    })
  }

  return {
    pendingReviews,
    pendingQbank,
    loadPending,
    pushPulseReview,
    pushQbankLog,
    flushPulse,
    flushQbank,
    flushAll,
    popLastPulseReview,
    queuePulseReview,
    registerBeforeUnload,
    registerNetworkListeners,
    performFullSync: engine.performFullSync,
    syncPendingActions: engine.syncPendingActions,
  }
}

export type AutoSync = ReturnType<typeof useAutoSync>
