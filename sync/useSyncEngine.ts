// Moves study data between the local database and the study service: the queue goes up in
// batches, one delta comes down and is merged. At most one full sync runs in the application.
import { now } from '../app/clock'
import { getAppCache } from '../store/appCache'
import { batchUpsertCards } from '../store/cards'
import { batchUpsertProgress, markProgressSynced } from '../store/cardProgress'
import { query, run } from '../store/database'
import { getActualLiveDeckCounts } from '../store/deckCounts'
import { getDecks } from '../store/decks'
import { getPendingFlaggedUpdates } from '../store/flaggedQuestions'
import { getPropolisRecords } from '../store/mistakeRecords'
import { getPendingActions } from '../store/pendingActions'
import { getAllChapterAttemptedCounts } from '../store/qbankAttempts'
import { batchUpsertQuestions } from '../store/qbankQuestions'
import type { ServiceQuestion } from '../store/qbankTypes'
import { settingsStore } from '../store/settingsStore'
import { usePropolisStore } from '../qbank/propolisStore'
import { useAuthStore } from './authStore'
import { applyDelta } from './deltaApply'
import { readDeltaResponse, type DeltaCard } from './deltaShape'
import { endpoints } from './endpoints'
import { isOnline } from './network'
import { pushPendingActions } from './pushQueue'
import {
  LAST_FULL_SYNC_KEY,
  LOCK_HORIZON_MS,
  SYNC_FAILED_TEXT,
  THROTTLE_MS,
  buildDeltaRequest,
  queuedGradeCards,
  readCursors,
  readEtagMap,
  type ClientState,
  type PushResult,
} from './syncRules'
import { useSyncStore } from './syncStore'
import { useApi, type UseApiOptions } from './useApi'

export type { PushResult } from './syncRules'

// One flag for every instance: two full syncs never overlap.
let fullSyncRunning = false

async function orDefault<T>(work: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await work()
  } catch {
    return fallback
  }
}

/**
 * Clears the pushed cards' needs_sync mark, except for cards graded again meanwhile whose newer
 * grade is still queued: their local scheduling must survive the next merge. Returns the count released.
 */
async function releaseLocks(cardIds: number[]): Promise<number> {
  if (cardIds.length === 0) return 0
  const stillQueued = queuedGradeCards(await getPendingActions())
  const release = [...new Set(cardIds)].filter((id) => !stillQueued.has(id))
  if (release.length > 0) await markProgressSynced(release)
  return release.length
}

async function releaseLocksQuietly(cardIds: number[]): Promise<number> {
  try {
    return await releaseLocks(cardIds)
  } catch {
    return 0
  }
}

async function gatherClientState(): Promise<ClientState> {
  const [decks, liveCounts, cardCounts, chapterCounts, propolis, flagged, cursors, cardEtags, syncEtag, progressTime] =
    await Promise.all([
      orDefault(getDecks, []),
      orDefault(getActualLiveDeckCounts, {}),
      orDefault(() => query<{ deck_id: number; cnt: number }>('SELECT deck_id, COUNT(*) as cnt FROM cards GROUP BY deck_id'), []),
      orDefault(getAllChapterAttemptedCounts, {}),
      orDefault(getPropolisRecords, []),
      orDefault(getPendingFlaggedUpdates, []),
      orDefault(() => getAppCache('sync_cursors'), null),
      orDefault(() => getAppCache('card_content_etags'), null),
      orDefault(() => getAppCache('sync_etag'), null),
      orDefault(() => getAppCache('last_progress_sync_time'), null),
    ])
  return { decks, liveCounts, cardCounts, chapterCounts, propolis, flagged, cursors, cardEtags, syncEtag, progressTime }
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || String(error)
  return String(error)
}

function tracebackOf(error: unknown): string | null {
  const traceback = (error as { traceback?: unknown } | null)?.traceback
  return typeof traceback === 'string' && traceback ? traceback : null
}

export interface UseSyncEngineOptions {
  /** Service base URL; the configured one when absent. */
  api?: UseApiOptions
}

export function useSyncEngine(options: UseSyncEngineOptions = {}) {
  const api = useApi(options.api)

  function syncPendingActions(): Promise<PushResult> {
    return pushPendingActions(api)
  }

  /** The quick flush: every kind goes, then the pushed cards' locks are released. */
  async function syncGradesOnly(): Promise<PushResult> {
    const result = await syncPendingActions()
    if (result.pulseCardIds.length > 0) {
      const released = await releaseLocksQuietly(result.pulseCardIds)
      console.log(`[Sync] Quick flush: released locks for ${released} cards.`)
    }
    return result
  }

  async function performFullSync(force = false): Promise<void> {
    // Tested and set before the first wait.
    if (!useAuthStore().isAuthenticated || fullSyncRunning) return
    if (!isOnline()) {
      console.log('[Sync] Offline — skipping delta sync')
      return
    }
    if (!force) {
      const last = Number(settingsStore.getItem(LAST_FULL_SYNC_KEY) ?? 0) || 0
      if (now() - last < THROTTLE_MS) {
        console.log('[Sync] Throttled — synced recently, skipping')
        return
      }
    }

    const store = useSyncStore()
    fullSyncRunning = true
    store.setSyncing(true)
    store.setSyncError(null)
    store.setSyncTraceback(null)
    let locked: number[] = []
    try {
      const pushed = await syncPendingActions()
      locked = pushed.pulseCardIds
      if (pushed.uploaded > 0) console.log(`[Sync] Flushed ${pushed.uploaded} pending actions`)

      // A review time more than a day ahead can only come from a wrong clock; such a row
      // must not keep the service's values out.
      try {
        await run('UPDATE card_progress SET needs_sync=0 WHERE last_reviewed > ?', [now() + LOCK_HORIZON_MS])
      } catch {
        // The merge applies the same rule row by row.
      }

      const state = await gatherClientState()
      const profileAtRequest = useAuthStore().user
      const request = buildDeltaRequest(state, force, now())
      const answer = await api.post<unknown>(endpoints.syncDelta, request.body, request.etag)

      if (answer === null) {
        console.log('[Sync] 304 Not Modified — Desktop DB is already up to date.')
        store.setSyncError(null)
        store.setSyncTraceback(null)
        await releaseLocksQuietly(locked)
        return
      }

      const response = readDeltaResponse(answer)
      await applyDelta(response, {
        propolisIds: request.body.propolis_updates.map((u) => u.question_id),
        flaggedIds: request.body.flagged_updates.map((u) => u.question_id),
        cardEtags: force ? {} : readEtagMap(state.cardEtags),
        cursors: readCursors(state.cursors),
        releaseLocks: () => releaseLocks(locked),
        profileAtRequest,
      })
    } catch (error) {
      const message = errorText(error)
      const traceback = tracebackOf(error)
      console.error('[Sync] Delta sync failed:', message, traceback)
      if (locked.length > 0) {
        await releaseLocksQuietly(locked)
        console.log(`[Sync] Lock emergency-released for ${locked.length} cards after sync failure.`)
      }
      store.setSyncError(SYNC_FAILED_TEXT)
      store.setSyncTraceback(traceback)
    } finally {
      fullSyncRunning = false
      store.setSyncing(false)
    }
  }

  function forceSync(): Promise<void> {
    return performFullSync(true)
  }

  async function fetchAndPersistQueue(deckId: number): Promise<void> {
    try {
      const answer = await api.get<{ cards?: DeltaCard[] }>(endpoints.studyFetch(deckId))
      const cards = answer?.cards
      if (Array.isArray(cards)) {
        await batchUpsertCards(cards, deckId)
        await batchUpsertProgress(cards, deckId)
        console.log(`[Sync] Persisted ${cards.length} cards for deck ${deckId}`)
      }
    } catch (error) {
      console.warn(`Failed to fetch queue for deck ${deckId}`, error)
    }
  }

  async function fetchAndPersistQuestions(chapterId: number): Promise<void> {
    if (!isOnline()) return
    try {
      const answer = await api.get<{ questions?: ServiceQuestion[] }>(endpoints.qbankFetch(chapterId))
      const questions = answer?.questions
      if (Array.isArray(questions)) {
        await batchUpsertQuestions(questions, chapterId)
        console.log(`[Sync] Persisted ${questions.length} questions for chapter ${chapterId}`)
      }
    } catch (error) {
      console.warn(`Failed to fetch questions for chapter ${chapterId}`, error)
    }
  }

  async function loadPropolisFromDB(): Promise<void> {
    try {
      const [rows, banks] = await Promise.all([getPropolisRecords(), getAppCache('qbank_cache')])
      if (rows.length > 0) {
        usePropolisStore().hydrateFromLocalDB(rows, banks ?? [])
        console.log(`[Sync] Propolis cold-boot: ${rows.length} records from SQLite`)
      }
    } catch (error) {
      console.warn('[Sync] Propolis cold-boot failed:', error)
    }
  }

  return {
    syncPendingActions,
    syncGradesOnly,
    performFullSync,
    forceSync,
    fetchAndPersistQueue,
    fetchAndPersistQuestions,
    loadPropolisFromDB,
  }
}

export type SyncEngine = ReturnType<typeof useSyncEngine>
