// One visit of the study page: builds the queue (normal or cram), grades, undo, marking,
// burying, suspending, postponing, the session clock and cram progress saving.
import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, watch } from 'vue'
import { now } from '../app/clock'
import type { ToastFn } from '../app/toast'
import { batchUpsertCards } from '../store/cards'
import { batchUpsertProgress, recordGrade } from '../store/cardProgress'
import {
  deleteCramSession,
  getAllCardsForDeck,
  getCardsByIds,
  getCramSession,
  getMarkedCardsForDeck,
  saveCramSession,
} from '../store/cramRuns'
import { run } from '../store/database'
import { getDueCardsForDeck } from '../store/deckQueues'
import { getDeckByServerId } from '../store/decks'
import { utcStudyDay } from '../store/flashcardRules'
import type { CramSessionRow, ServiceProgress } from '../store/flashcardTypes'
import { toggleCardMark } from '../store/marking'
import { enqueueCardAction } from '../store/pendingActions'
import type { PulseGradePayload } from '../store/qbankTypes'
import { useAuthStore, type AuthUser } from '../sync/authStore'
import { endpoints } from '../sync/endpoints'
import { isOnline } from '../sync/network'
import { useApi, type ApiClient } from '../sync/useApi'
import { useAutoSync, type AutoSync } from '../sync/useAutoSync'
import { refreshLiveCounts } from './dashboardLink'
import { formatInterval } from './labels'
import {
  afterGrade,
  isComplete,
  missingNewCards,
  moveToEnd,
  orderByIds,
  removeAt,
  requeuedCopy,
  restoreAt,
  sessionCounts,
  type QueueCard,
} from './queueRules'
import { buildGradePayload, nextCombo, recordedStep } from './studyRules'
import { useFsrs, type CardRecord, type Outcome } from './useFsrs'
import type { Grade } from './fsrs/types'

export type StudyMode = 'normal' | 'cram'
export type CramFilter = 'all' | 'marked'

export interface StudySessionOptions {
  deckId: number
  mode?: StudyMode
  filter?: CramFilter
  sort?: string
  toast?: ToastFn
  /** Called to return to the deck library. */
  leave?: () => void | Promise<unknown>
  api?: ApiClient
  autoSync?: AutoSync
  /** Whether the page is on screen; hidden time is not counted. */
  isVisible?: () => boolean
  /** Blocking error display for grading and reveal failures. */
  alert?: (text: string) => void
}

export interface UndoRecord {
  card: QueueCard
  index: number
  payload: PulseGradePayload
}

export interface GradeCue {
  grade: Grade
  seq: number
}

interface StudyFetchAnswer {
  cards?: Array<ServiceProgress & { front?: string | null; back?: string | null; order?: number | null }>
  user?: Partial<AuthUser>
}

interface CramSessionAnswer {
  status?: string
  session?: { card_ids?: number[]; sort_mode?: string; cursor_index?: number; total_cards?: number } | null
}

// Queue entries are plain records; the scheduler reads them field by field.
const asRecord = (card: QueueCard): CardRecord => card as unknown as CardRecord

const deepCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

function failureText(error: unknown): { message: string; stack: string } {
  if (error instanceof Error) return { message: error.message, stack: error.stack ?? '' }
  return { message: String(error), stack: '' }
}

function asQueueCard(raw: StudyFetchAnswer['cards'] extends Array<infer C> | undefined ? C : never): QueueCard {
  return {
    id: Number(raw.id),
    deck_id: Number(raw.deck_id ?? 0),
    front: raw.front ?? '',
    back: raw.back ?? '',
    state: Number(raw.state ?? 0),
    stability: Number(raw.stability ?? 0),
    difficulty: Number(raw.difficulty ?? 0),
    interval: Number(raw.interval ?? 0),
    step: Number(raw.step ?? 0),
    reps: Number(raw.reps ?? 0),
    lapses: Number(raw.lapses ?? 0),
    due: (raw.due as number | string | null) ?? now(),
    last_reviewed: (raw.last_reviewed ?? raw.last_review ?? null) as number | string | null,
    is_suspended: Number(raw.is_suspended ? 1 : 0),
    parent_card_id: raw.parent_card_id ?? null,
    is_marked: raw.is_marked ? 1 : 0,
  }
}

export function useStudySession(options: StudySessionOptions) {
  const deckId = options.deckId
  const mode: StudyMode = options.mode ?? 'normal'
  const cram = mode === 'cram'
  const filter: CramFilter = options.filter ?? 'all'
  const sort = options.sort ?? 'order'
  const toast: ToastFn = options.toast ?? (() => {})
  const api = options.api ?? useApi()
  const autoSync = options.autoSync ?? useAutoSync()
  const fsrs = useFsrs()
  const isVisible = options.isVisible ?? (() => typeof document === 'undefined' || document.visibilityState === 'visible')
  const alertUser = options.alert ?? ((text: string) => window.alert(text))

  const queue = shallowRef<QueueCard[]>([])
  const cursor = ref(0)
  const loading = ref(true)
  const revealed = ref(false)
  const exiting = ref(false)
  const undoStack = shallowRef<UndoRecord[]>([])
  const combo = ref(0)
  const comboShake = ref(false)
  const cue = ref<GradeCue | null>(null)
  const totalSeconds = ref(0)
  const frontSeconds = ref(0)
  const backSeconds = ref(0)
  const resumeCandidate = ref<CramSessionRow | null>(null)
  const menuOpen = ref(false)

  const current = computed<QueueCard | null>(() => queue.value[cursor.value] ?? null)
  const complete = computed(() => isComplete(loading.value, queue.value.length, cursor.value))
  const counts = computed(() => sessionCounts(queue.value, cursor.value))

  let timer: ReturnType<typeof setInterval> | null = null
  let cueTimer: ReturnType<typeof setTimeout> | null = null
  let shakeTimer: ReturnType<typeof setTimeout> | null = null
  let cueSeq = 0

  // --- clock -----------------------------------------------------------------------

  /** One second of the clock; nothing counts while the page is hidden. */
  function tick(): void {
    if (!isVisible()) return
    totalSeconds.value++
    if (revealed.value) backSeconds.value++
    else frontSeconds.value++
  }

  function resetCardClock(): void {
    frontSeconds.value = 0
    backSeconds.value = 0
  }

  function startTimer(): void {
    stopTimer()
    resetCardClock()
    timer = setInterval(tick, 1000)
  }

  function stopTimer(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  const timerRunning = (): boolean => timer !== null

  watch(complete, (done, was) => {
    if (done) stopTimer()
    else if (was && !exiting.value) startTimer()
  })

  // --- loading ---------------------------------------------------------------------

  async function loadNormal(): Promise<void> {
    try {
      const local = (await getDueCardsForDeck(deckId)) as QueueCard[]
      const deck = await getDeckByServerId(deckId)
      const missing = missingNewCards(deck?.new_count, local)
      if (local.length > 0 && missing <= 0) {
        queue.value = local
      } else if (!isOnline() && local.length > 0) {
        queue.value = local
        toast('Showing local cards only (Offline)', 'info')
      } else if (isOnline()) {
        const answer = await api.get<StudyFetchAnswer>(endpoints.studyFetch(deckId))
        if (answer?.user) {
          useAuthStore().updateUser(answer.user)
          fsrs.refreshEngine()
        }
        if (Array.isArray(answer?.cards)) {
          await batchUpsertCards(answer.cards, deckId)
          await batchUpsertProgress(answer.cards, deckId)
          const rebuilt = (await getDueCardsForDeck(deckId)) as QueueCard[]
          queue.value = rebuilt.length > 0 ? rebuilt : answer.cards.map(asQueueCard)
        }
      }
    } catch (error) {
      console.error('[Study] Load lifecycle error:', error)
      toast('Failed to fill study queue. Check your connection.', 'error')
    } finally {
      loading.value = false
      startTimer()
    }
  }

  async function loadCram(): Promise<void> {
    try {
      if (isOnline()) {
        try {
          const answer = await api.get<CramSessionAnswer>(endpoints.cramSession(deckId, filter))
          const session = answer?.session
          if (answer?.status === 'success' && session) {
            const ids = Array.isArray(session.card_ids) ? session.card_ids.map(Number) : []
            if (ids.length > 0) {
              await saveCramSession(
                deckId,
                filter,
                session.sort_mode ?? sort,
                Number(session.cursor_index ?? 0),
                Number(session.total_cards ?? 0),
                ids,
              )
            } else {
              await deleteCramSession(deckId, filter)
            }
          }
        } catch (error) {
          console.warn('[CRAM] Server session sync failed (offline fallback):', error)
        }
      }
      const saved = await getCramSession(deckId, filter)
      if (saved && saved.card_ids.length > 0) {
        resumeCandidate.value = saved
        loading.value = false
        return
      }
      await freshCram()
    } catch (error) {
      console.error('[Cram] Init failed:', error)
      toast('Failed to load Cram session', 'error')
      loading.value = false
      await goBack()
    }
  }

  async function freshCram(): Promise<void> {
    const list = filter === 'marked' ? await getMarkedCardsForDeck(deckId, sort) : await getAllCardsForDeck(deckId, sort)
    if (list.length === 0) {
      toast(filter === 'marked' ? 'No marked cards in this deck' : 'No cards found matching criteria', 'info')
      loading.value = false
      await goBack()
      return
    }
    queue.value = list
    cursor.value = 0
    const ids = list.map((c) => Number(c.id))
    await saveCramSession(deckId, filter, sort, 0, ids.length, ids)
    postQuietly(endpoints.cramSessionSave, {
      deck_id: deckId,
      filter_mode: filter,
      sort_mode: sort,
      cursor_index: 0,
      total_cards: ids.length,
      card_ids: ids,
    })
    loading.value = false
    startTimer()
  }

  async function resumeCram(): Promise<void> {
    const saved = resumeCandidate.value
    resumeCandidate.value = null
    if (!saved) return
    try {
      const cards = await getCardsByIds(saved.card_ids)
      queue.value = orderByIds(cards, saved.card_ids)
      cursor.value = Number(saved.cursor_index) || 0
      startTimer()
      await saveCramProgress()
    } catch (error) {
      console.error('[Cram] Init failed:', error)
      toast('Failed to load Cram session', 'error')
      await goBack()
    }
  }

  async function startFreshCram(): Promise<void> {
    resumeCandidate.value = null
    loading.value = true
    try {
      await deleteCramSession(deckId, filter)
      postQuietly(endpoints.cramSessionDelete, { deck_id: deckId, filter_mode: filter })
      await freshCram()
    } catch (error) {
      console.error('[Cram] Init failed:', error)
      toast('Failed to load Cram session', 'error')
      loading.value = false
      await goBack()
    }
  }

  function start(): Promise<void> {
    fsrs.refreshEngine()
    return cram ? loadCram() : loadNormal()
  }

  // Cram positions go to the service one after another, never awaited: a save still in flight
  // could otherwise land after the delete that ends the run and bring the run back.
  let posts: Promise<unknown> = Promise.resolve()
  function postQuietly(path: string, body: unknown): void {
    posts = posts.then(() => api.post(path, body)).catch(() => {})
  }

  /** Cram position: saved while cards remain, dropped once the end is reached. */
  async function saveCramProgress(): Promise<void> {
    if (!cram) return
    const list = queue.value
    if (cursor.value >= list.length) {
      try {
        await deleteCramSession(deckId, filter)
      } catch (error) {
        console.warn('[CRAM] deleteCramSession failed:', error)
      }
      postQuietly(endpoints.cramSessionDelete, { deck_id: deckId, filter_mode: filter })
      return
    }
    const ids = list.map((c) => Number(c.id))
    try {
      await saveCramSession(deckId, filter, sort, cursor.value, ids.length, ids)
    } catch (error) {
      console.warn('[CRAM] saveCramSession failed:', error)
    }
    postQuietly(endpoints.cramSessionSave, {
      deck_id: deckId,
      filter_mode: filter,
      sort_mode: sort,
      cursor_index: cursor.value,
      total_cards: ids.length,
      card_ids: ids,
    })
  }

  async function goBack(): Promise<void> {
    try {
      await options.leave?.()
    } catch (error) {
      console.warn('[Study] Navigation failed:', error)
    }
  }

  // --- card actions ------------------------------------------------------------------

  function showAnswer(): void {
    if (!current.value) return
    revealed.value = true
  }

  function showCue(grade: Grade): void {
    const seq = ++cueSeq
    cue.value = { grade, seq }
    if (cueTimer) clearTimeout(cueTimer)
    cueTimer = setTimeout(() => {
      if (cue.value?.seq === seq) cue.value = null
    }, 1000)
  }

  function updateCombo(grade: Grade): void {
    const next = nextCombo(combo.value, grade)
    combo.value = next.count
    if (next.shake) {
      comboShake.value = true
      if (shakeTimer) clearTimeout(shakeTimer)
      shakeTimer = setTimeout(() => (comboShake.value = false), 500)
    }
  }

  const gradePreview = computed(() => {
    const card = current.value
    if (!card || !revealed.value) return null
    const t = now()
    try {
      const preview = fsrs.computeGrades(fsrs.hydrateCard(asRecord(card), t), t)
      return {
        1: formatInterval(preview[1].card.due, t),
        2: formatInterval(preview[2].card.due, t),
        3: formatInterval(preview[3].card.due, t),
        4: formatInterval(preview[4].card.due, t),
      } as Record<Grade, string>
    } catch (error) {
      console.warn('[Study] Grade preview failed:', error)
      return null
    }
  })

  // Every local write of the visit runs on this chain, one after another in the order the user
  // acted, while the page has already moved on; leaving waits for it.
  let writes: Promise<unknown> = Promise.resolve()

  function afterWrites<T>(task: () => Promise<T>): Promise<T> {
    const done = writes.then(task)
    writes = done.catch(() => {})
    return done
  }

  /** Settles once every write asked for so far has landed or failed. */
  function writesSettled(): Promise<void> {
    return writes.then(() => {})
  }

  // Grades whose pending action is stored; undo removes one only for these.
  const queuedGrades = new WeakSet<UndoRecord>()
  // The newest send of queued grades; undo lets it finish, so a grade already on its way stays.
  let sending: Promise<unknown> = Promise.resolve()

  function reportGradeFailure(error: unknown): void {
    const { message, stack } = failureText(error)
    const text = `Error grading card: ${message}\nStack: ${stack}`
    console.error('Error in gradeCard:', error)
    try {
      alertUser(text)
    } catch {
      // No dialog available; the toast still reports it.
    }
    toast(text, 'error')
  }

  /** A grade whose writes failed was not made: its card comes back as the current one. */
  function giveBack(record: UndoRecord, copy: QueueCard | null): void {
    if (!undoStack.value.includes(record)) return // already undone
    undoStack.value = undoStack.value.filter((r) => r !== record)
    const list = queue.value.filter((c) => c !== copy)
    const at = Math.min(cursor.value, list.length)
    list.splice(at, 0, record.card)
    queue.value = list
    cursor.value = at
    revealed.value = false
    resetCardClock()
  }

  async function storeGrade(record: UndoRecord, outcome: Outcome, step: number, time: number, copy: QueueCard | null): Promise<void> {
    try {
      const before = record.card
      await recordGrade(Number(before.id), outcome.card, step, time, {
        payload: record.payload,
        stabilityBefore: Number(before.stability) || 0,
        difficultyBefore: Number(before.difficulty) || 0,
        intervalBefore: Number(before.interval) || 0,
      })
    } catch (error) {
      reportGradeFailure(error)
      giveBack(record, copy)
      return
    }
    refreshLiveCounts()
    try {
      // Only the local insert holds up the next writes; the send runs beside them.
      const sendNow = await autoSync.queuePulseReview(record.payload)
      queuedGrades.add(record)
      if (sendNow) sending = autoSync.flushPulse()
    } catch (error) {
      console.warn('[Study] Queueing the grade failed:', error)
    }
  }

  /**
   * Shows the next card at once; the returned promise settles when this grade's writes have
   * landed behind those of earlier actions.
   */
  async function grade(g: Grade): Promise<void> {
    const card = current.value
    if (!card) return
    menuOpen.value = false
    let task: () => Promise<void>
    try {
      const t = now()
      const outcome = fsrs.getNextState(fsrs.hydrateCard(asRecord(card), t), g, t)
      const f = frontSeconds.value
      const b = backSeconds.value
      showCue(g)
      updateCombo(g)
      const step = recordedStep(outcome, card)
      const payload = buildGradePayload({
        card,
        grade: g,
        outcome,
        step,
        frontSeconds: f,
        backSeconds: b,
        intervalLabel: formatInterval(outcome.card.due, t),
        offline: !isOnline(),
      })
      const index = cursor.value
      const record: UndoRecord = { card: deepCopy(card), index, payload }
      let copy: QueueCard | null = null
      if (!cram && fsrs.shouldRequeue(outcome.card.due, t)) {
        copy = requeuedCopy(card, {
          state: outcome.card.state,
          stability: outcome.card.stability,
          difficulty: outcome.card.difficulty,
          due: outcome.card.due,
          reps: outcome.card.reps,
          lapses: outcome.card.lapses,
          step,
          last_review: outcome.card.last_review,
        })
      }
      undoStack.value = [...undoStack.value, record]
      const next = afterGrade(queue.value, index, copy)
      queue.value = next.queue
      cursor.value = next.cursor
      revealed.value = false
      resetCardClock()
      task = cram ? saveCramProgress : () => storeGrade(record, outcome, step, t, copy)
    } catch (error) {
      reportGradeFailure(error)
      return
    }
    await afterWrites(task)
  }

  async function undo(): Promise<void> {
    const stack = [...undoStack.value]
    const record = stack.pop()
    if (!record) return
    undoStack.value = stack
    queue.value = restoreAt(queue.value, record.index, record.card)
    cursor.value = record.index
    revealed.value = false
    resetCardClock()
    menuOpen.value = false
    await afterWrites(async () => {
      if (!cram && queuedGrades.has(record)) {
        try {
          await sending
          await autoSync.popLastPulseReview()
        } catch (error) {
          console.warn('[Study] Removing the queued grade failed:', error)
        }
      }
      await saveCramProgress()
    })
    toast('Grade undone', 'info')
  }

  async function toggleMark(): Promise<void> {
    const card = current.value
    if (!card) return
    try {
      const marked = await afterWrites(() => toggleCardMark(Number(card.id)))
      const list = [...queue.value]
      const at = list.indexOf(card)
      if (at >= 0) list[at] = { ...card, is_marked: marked }
      queue.value = list
      toast(marked ? 'Card marked ⭐' : 'Card unmarked', 'success')
    } catch (error) {
      console.warn('[Study] toggleMark failed:', error)
    }
  }

  function leaveCurrent(list: QueueCard[]): void {
    queue.value = list
    revealed.value = false
    resetCardClock()
  }

  function later(): void {
    if (!current.value) return
    menuOpen.value = false
    leaveCurrent(moveToEnd(queue.value, cursor.value))
    toast('Card moved to end of session', 'info')
  }

  async function setAside(
    column: 'bury' | 'suspend',
    done: string,
    failed: string,
    log: string,
  ): Promise<void> {
    const card = current.value
    if (!card || cram) return
    menuOpen.value = false
    try {
      const id = Number(card.id)
      await afterWrites(async () => {
        if (column === 'bury') {
          await run('UPDATE card_progress SET buried_until = ? WHERE card_server_id = ?', [utcStudyDay(now()).startOfTomorrow, id])
        } else {
          await run('UPDATE card_progress SET is_suspended = 1 WHERE card_server_id = ?', [id])
        }
        await enqueueCardAction(id, column)
      })
      // By identity: a grade made while the write ran may have moved the cursor on.
      const at = queue.value.indexOf(card)
      if (at === cursor.value) leaveCurrent(removeAt(queue.value, at))
      else if (at > cursor.value) queue.value = removeAt(queue.value, at)
      refreshLiveCounts()
      toast(done, 'info')
    } catch (error) {
      console.error(log, error)
      toast(failed, 'error')
    }
  }

  function bury(): Promise<void> {
    return setAside('bury', 'Buried until tomorrow', 'Failed to bury card', '[buryCard]')
  }

  function suspend(): Promise<void> {
    return setAside('suspend', 'Card suspended', 'Failed to suspend card', '[suspendCard]')
  }

  /** The editor deleted the card on the service. */
  function removeCurrent(): void {
    if (!current.value) return
    leaveCurrent(removeAt(queue.value, cursor.value))
    toast('Card deleted from queue', 'info')
  }

  /** The editor saved new texts for the current card. */
  function replaceCurrentContent(front: string, back: string): void {
    const card = current.value
    if (!card) return
    const list = [...queue.value]
    list[cursor.value] = { ...card, front, back }
    queue.value = list
    toast('Card refreshed in memory', 'success')
  }

  async function exit(): Promise<void> {
    if (exiting.value) return
    exiting.value = true
    stopTimer()
    await writesSettled()
    if (!cram) {
      try {
        await autoSync.flushPulse()
      } catch {
        // Stays queued for the next push.
      }
      autoSync.performFullSync(false).catch(() => {})
    }
    await goBack()
  }

  /** The page closes by any route: stop the clock and push what is queued. */
  let disposed = false
  function dispose(): void {
    if (disposed) return
    disposed = true
    stopTimer()
    if (cueTimer) clearTimeout(cueTimer)
    if (shakeTimer) clearTimeout(shakeTimer)
    if (!cram && !exiting.value) {
      writesSettled()
        .then(() => autoSync.flushPulse())
        .catch(() => {})
    }
  }

  if (getCurrentScope()) onScopeDispose(dispose)

  return {
    deckId,
    mode,
    cram,
    filter,
    sort,
    queue,
    cursor,
    loading,
    revealed,
    exiting,
    undoStack,
    combo,
    comboShake,
    cue,
    totalSeconds,
    frontSeconds,
    backSeconds,
    resumeCandidate,
    menuOpen,
    current,
    complete,
    counts,
    gradePreview,
    start,
    resumeCram,
    startFreshCram,
    showAnswer,
    grade,
    undo,
    toggleMark,
    later,
    bury,
    suspend,
    removeCurrent,
    replaceCurrentContent,
    exit,
    dispose,
    writesSettled,
    tick,
    startTimer,
    stopTimer,
    timerRunning,
  }
}

export type StudySession = ReturnType<typeof useStudySession>
