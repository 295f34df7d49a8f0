// Merging one delta answer into the local database, strictly in order. The steps are not one
// transaction: what was applied before a failure stays applied. Unpushed local work is protected
// by the merge rules of the data-access layer (needs_sync).
import { now } from '../app/clock'
import { getAppCache, setAppCache, setDashboardCache } from '../store/appCache'
import { batchUpsertCards } from '../store/cards'
import { batchUpsertProgress, pruneOrphanedProgressForDeck } from '../store/cardProgress'
import { chunk, query, run } from '../store/database'
import { batchUpsertDeckSettings, batchUpsertDecks, pruneDeletedDecks } from '../store/decks'
import { batchSyncFlaggedIds, markFlaggedSynced } from '../store/flaggedQuestions'
import type { ServiceDeckSettings, ServiceProgress } from '../store/flashcardTypes'
import { keyValueStore } from '../store/keyValueStore'
import { batchUpsertPropolisRecords, getPropolisRecords, markPropolisSynced } from '../store/mistakeRecords'
import { batchUpsertQBankAttempts } from '../store/qbankAttempts'
import { batchUpsertQuestions } from '../store/qbankQuestions'
import { batchUpsertRevlog } from '../store/reviewLog'
import { settingsStore } from '../store/settingsStore'
import { STORAGE_KEYS } from '../store/storageKeys'
import { useDashboardStore } from '../progress/dashboardStore'
import { usePropolisStore } from '../qbank/propolisStore'
import { APP_VERSION } from './appVersion'
import { useAuthStore, type AuthUser } from './authStore'
import { nonEmpty, type DeltaProgressEntry, type DeltaResponse } from './deltaShape'
import { advanceCursors, firstStudiedMillis, nextEtagMap, propolisQuestion, type SyncCursors } from './syncRules'
import { useSyncStore } from './syncStore'

export interface SentState {
  propolisIds: number[]
  flaggedIds: number[]
  cardEtags: Record<string, string>
  cursors: SyncCursors
  /** Releases the needs_sync lock of the run's pushed cards. */
  releaseLocks(): Promise<number>
  /** The signed-in profile as it was when the request went out. */
  profileAtRequest?: AuthUser | null
}

const LEGACY_KEYS = [
  STORAGE_KEYS.DECK_CACHE,
  STORAGE_KEYS.DASHBOARD_CACHE,
  STORAGE_KEYS.QBANK_CACHE,
  STORAGE_KEYS.PENDING_REVIEWS,
  STORAGE_KEYS.PENDING_QBANK,
  STORAGE_KEYS.SYNC_METADATA,
]

async function ignoring(work: () => Promise<unknown>): Promise<void> {
  try {
    await work()
  } catch {
    // A write the pull can do without.
  }
}

const ascendingIds = (map: Record<string, unknown>): number[] =>
  Object.keys(map)
    .map(Number)
    .sort((a, b) => a - b)

/**
 * Daily limits saved here after this run's push are still queued; the service's older values
 * must not replace them until they are sent. Hiding stays the service's.
 */
async function keepUnsentLimits(items: ServiceDeckSettings[]): Promise<ServiceDeckSettings[]> {
  const rows = await query<{ payload: string }>(
    "SELECT payload FROM pending_actions WHERE synced = 0 AND action_type = 'deck_settings_update' ORDER BY id",
  )
  const unsent = new Map<number, { new_cards_per_day?: number; max_reviews_per_day?: number }>()
  for (const row of rows) {
    try {
      const p = JSON.parse(row.payload) as { deck_id?: number; new_cards_per_day?: number; max_reviews_per_day?: number }
      unsent.set(Number(p.deck_id), p)
    } catch {
      // An unreadable action holds no limits.
    }
  }
  if (unsent.size === 0) return items
  return items.map((item) => {
    const mine = unsent.get(Number(item.deck_id ?? item.deck_server_id))
    if (!mine) return item
    return {
      ...item,
      new_cards_per_day: mine.new_cards_per_day ?? item.new_cards_per_day,
      max_reviews_per_day: mine.max_reviews_per_day ?? item.max_reviews_per_day,
    }
  })
}

function progressRow(entry: DeltaProgressEntry): ServiceProgress {
  const row: ServiceProgress = {
    id: entry.card_id,
    deck_id: entry.deck_id,
    state: entry.state,
    stability: entry.stability,
    difficulty: entry.difficulty,
    interval: entry.interval,
    reps: entry.reps,
    lapses: entry.lapses,
    step: entry.step,
    last_reviewed: entry.last_reviewed,
    due: entry.due,
    is_suspended: entry.is_suspended,
    is_marked: entry.is_marked,
    // Time texts are parsed by the merge like every other service time.
    buried_until: entry.buried_until as number | null | undefined,
  }
  // The merge takes the leech flag from the service; without the member it would clear it.
  if (entry.is_leech !== undefined) row.is_leech = entry.is_leech
  return row
}

/** Only an earlier first-study time replaces the stored one. */
async function applyFirstStudied(entries: DeltaProgressEntry[]): Promise<void> {
  const pairs: Array<[number, number]> = []
  for (const entry of entries) {
    const at = firstStudiedMillis(entry.first_studied_at)
    if (at !== null) pairs.push([entry.card_id, at])
  }
  for (const part of chunk(pairs)) {
    await ignoring(() =>
      run(
        `WITH v(card, at) AS (VALUES ${part.map(() => '(?, ?)').join(', ')}),
              earliest AS (SELECT card, MIN(at) AS at FROM v GROUP BY card)
         UPDATE card_progress SET first_studied_at = (SELECT at FROM earliest WHERE card = card_progress.card_server_id)
          WHERE card_server_id IN (SELECT card FROM earliest)
            AND (first_studied_at IS NULL
                 OR first_studied_at > (SELECT at FROM earliest WHERE card = card_progress.card_server_id))`,
        part.flat(),
      ),
    )
  }
}

/** Progress rows follow their card's deck when the two disagree. */
async function repairDeckLinks(): Promise<void> {
  await run(
    `UPDATE card_progress SET deck_server_id = (SELECT c.deck_id FROM cards c WHERE c.server_id = card_progress.card_server_id)
      WHERE EXISTS (SELECT 1 FROM cards c WHERE c.server_id = card_progress.card_server_id
                      AND c.deck_id IS NOT NULL AND c.deck_id <> card_progress.deck_server_id)`,
  )
}

export async function applyDelta(response: DeltaResponse, sent: SentState): Promise<void> {
  // 1-2: local edits the service has now seen.
  if (sent.propolisIds.length > 0) {
    await markPropolisSynced(sent.propolisIds)
    console.log(`[Sync] Marked ${sent.propolisIds.length} propolis records as synced.`)
  }
  if (sent.flaggedIds.length > 0) {
    await markFlaggedSynced(sent.flaggedIds)
    console.log(`[Sync] Marked ${sent.flaggedIds.length} flagged updates as synced.`)
  }

  // 3: dashboard payload.
  const dashboard = response.dashboard
  if (dashboard) {
    await setDashboardCache('main', dashboard)
    if (dashboard.hibernaculum !== undefined) await ignoring(() => setAppCache('hibernaculum_cache', dashboard.hibernaculum))
    useDashboardStore().updateFromApi(dashboard)
    const user = dashboard.user
    const auth = useAuthStore()
    // A profile saved here while the answer was on its way is newer than the answer's copy.
    const editedSince = sent.profileAtRequest !== undefined && auth.user !== sent.profileAtRequest
    if (typeof user === 'object' && user !== null && !editedSince) auth.updateUser(user as Partial<AuthUser>)
  }

  // 4: decks; deletions and settings only count together with the deck list.
  if (response.decks) {
    await batchUpsertDecks(response.decks)
    if (nonEmpty(response.deleted_deck_ids)) {
      await pruneDeletedDecks(response.deleted_deck_ids)
      console.log(
        `[Sync] Pruned ${response.deleted_deck_ids.length} deleted deck(s) from local SQLite: [${response.deleted_deck_ids.join(', ')}]`,
      )
    }
    await setAppCache('decks_cache', response.decks)
    if (nonEmpty(response.deck_settings)) await batchUpsertDeckSettings(await keepUnsentLimits(response.deck_settings))
  }

  // 5: catalogue tree; the catalogue page reloads it.
  if (response.banks) {
    await setAppCache('qbank_cache', response.banks)
    settingsStore.removeItem(STORAGE_KEYS.QBANK_TREE_FETCHED_AT)
  }

  // 6: study queues, decks in ascending id order.
  const queues = response.updated_study_queues ?? {}
  for (const deckId of ascendingIds(queues)) {
    const cards = queues[String(deckId)].cards
    if (!cards) continue
    await batchUpsertCards(cards, deckId)
    await batchUpsertProgress(cards, deckId)
    try {
      await pruneOrphanedProgressForDeck(cards, deckId)
    } catch (error) {
      console.warn(`[Sync] Prune failed for deck ${deckId}:`, error)
    }
  }

  // 7: the pushed cards are merged; their locks can go.
  const released = await sent.releaseLocks()
  if (released > 0) console.log(`[Sync] Released needs_sync lock for ${released} cards after delta write.`)

  // 8: question sets per chapter.
  const qbankQueues = response.updated_qbank_queues ?? {}
  for (const chapterId of ascendingIds(qbankQueues)) {
    const questions = qbankQueues[String(chapterId)].questions
    if (questions) await batchUpsertQuestions(questions, chapterId)
  }

  // 9-12: attempts, flags and resets from other devices.
  if (nonEmpty(response.qbank_attempts)) {
    await batchUpsertQBankAttempts(response.qbank_attempts)
    console.log(`[Sync] Synced ${response.qbank_attempts.length} historical qbank attempts.`)
    settingsStore.removeItem(STORAGE_KEYS.QBANK_TREE_FETCHED_AT)
  }
  if (nonEmpty(response.flagged_questions)) await batchUpsertQuestions(response.flagged_questions, 0)
  if (Array.isArray(response.flagged_ids)) {
    await batchSyncFlaggedIds(response.flagged_ids, response.flagged_questions ?? [])
    console.log(`[Sync] Synced ${response.flagged_ids.length} flagged question IDs from server.`)
  }
  if (nonEmpty(response.reset_chapter_ids)) {
    for (const chapterId of response.reset_chapter_ids) {
      await ignoring(() => run('DELETE FROM qbank_attempts WHERE chapter_id = ? AND needs_sync = 0', [chapterId]))
      console.log(`[Sync] Cleared local attempts for reset chapter ${chapterId}.`)
    }
  }

  // 13-14: what the next request sends so the service can skip what is unchanged.
  try {
    await setAppCache('card_content_etags', nextEtagMap(sent.cardEtags, response))
  } catch (error) {
    console.warn('[Sync] Failed to persist card content etags:', error)
  }
  if (response.server_sync_time !== undefined) {
    await ignoring(() => setAppCache('last_progress_sync_time', response.server_sync_time))
  }
  if (response._etag !== undefined) await ignoring(() => setAppCache('sync_etag', response._etag))

  // 15: detached; the pull does not wait for it.
  repairDeckLinks().catch((error: unknown) => console.warn('Trap auto-heal failed', error))

  // 16: mistake records with their questions.
  if (nonEmpty(response.propolis)) {
    const records = response.propolis
    await batchUpsertQuestions(records.map(propolisQuestion), 0)
    await batchUpsertPropolisRecords(records)
    const ward = usePropolisStore()
    ward.hydrateFromSync(records)
    const [rows, banks] = await Promise.all([getPropolisRecords(), getAppCache('qbank_cache')])
    ward.hydrateFromLocalDB(rows, banks ?? [])
    console.log(`[Sync] Propolis Ward hydrated: ${records.length} records`)
  }

  // 17-18: other devices' reviews and progress.
  if (nonEmpty(response.revlog_delta)) {
    await batchUpsertRevlog(response.revlog_delta)
    console.log(`[Sync] Merged ${response.revlog_delta.length} cross-device revlog entries.`)
  }
  if (nonEmpty(response.progress_delta)) {
    await batchUpsertProgress(response.progress_delta.map(progressRow), 0)
    await applyFirstStudied(response.progress_delta)
    console.log(`[Sync] Applied ${response.progress_delta.length} cross-device progress updates.`)
  }

  // 19: cursors never move back.
  await setAppCache('sync_cursors', advanceCursors(sent.cursors, response))

  // 20: keys of older releases.
  if ((await keyValueStore.getItem(STORAGE_KEYS.DECK_CACHE)) !== null || response.decks) {
    for (const key of LEGACY_KEYS) await ignoring(() => keyValueStore.removeItem(key))
    console.log(`[Sync] Legacy key-value entries removed: ${LEGACY_KEYS.join(', ')}`)
  }
  await keyValueStore.setItem(STORAGE_KEYS.SYNC_METADATA, { last_success: now(), version: APP_VERSION })

  // 21: done.
  const decks = Object.keys(queues).length
  const chapters = Object.keys(qbankQueues).length
  console.log(`[Sync] Delta sync complete. ${decks} decks, ${chapters} chapters updated.`)
  settingsStore.setItem('last_full_sync_at', String(now()))
  const store = useSyncStore()
  store.setSyncError(null)
  store.setSyncTraceback(null)
  useDashboardStore().triggerHiveRefresh()
}
