// Sending the pending-action queue: kinds in a fixed order, grades and answers in batches,
// one request per other action. Pushes never overlap: a push asked for while one runs waits
// for it and then reads the queue afresh, so no action is sent twice.
import { chunk } from '../store/database'
import { cleanOldActions, getPendingActions, markActionsSynced } from '../store/pendingActions'
import { markAttemptsSynced } from '../store/qbankAttempts'
import { batchMarkRevlogSynced } from '../store/reviewLog'
import type { RevlogSyncPair } from '../store/flashcardTypes'
import type {
  CardActionPayload,
  CardEditPayload,
  ChapterResetPayload,
  DeckSettingsUpdatePayload,
  PendingActionRow,
  PulseGradePayload,
  QBankAnswerPayload,
} from '../store/qbankTypes'
import { endpoints } from './endpoints'
import { useSyncStore } from './syncStore'
import type { ApiClient } from './useApi'
import {
  PUSH_BATCH_SIZE,
  answerEntry,
  emptyPushResult,
  groupAnswersByChapter,
  isFinalBatch,
  splitByKind,
  type PushResult,
  type QueuedAnswer,
} from './syncRules'

interface StudySyncAnswer {
  review_log_ids?: RevlogSyncPair[]
}

const parse = <T>(action: PendingActionRow): T => JSON.parse(action.payload) as T

async function pushGrades(api: ApiClient, actions: PendingActionRow[], result: PushResult): Promise<void> {
  for (const batch of chunk(actions, PUSH_BATCH_SIZE)) {
    const payloads = batch.map((a) => parse<PulseGradePayload>(a))
    try {
      const answer = await api.post<StudySyncAnswer>(endpoints.studySync, { logs: payloads })
      await markActionsSynced(batch.map((a) => a.id))
      for (const p of payloads) result.pulseCardIds.push(p.card_id)
      result.uploaded += batch.length
      const pairs = answer?.review_log_ids
      if (Array.isArray(pairs) && pairs.length > 0) await batchMarkRevlogSynced(pairs)
    } catch (error) {
      console.warn('[Sync] Rizad grade batch failed', error)
      result.errors += batch.length
      return
    }
  }
}

async function pushAnswers(api: ApiClient, actions: PendingActionRow[], result: PushResult): Promise<void> {
  const queued: QueuedAnswer[] = actions.map((action) => ({ action, payload: parse<QBankAnswerPayload>(action) }))
  for (const [chapterId, answers] of groupAnswersByChapter(queued)) {
    const payloads = answers.map((a) => a.payload)
    const batches = chunk(answers, PUSH_BATCH_SIZE)
    for (const [index, batch] of batches.entries()) {
      try {
        await api.post(endpoints.qbankSync, {
          chapter_id: chapterId,
          answers: batch.map((a) => answerEntry(a.payload)),
          is_final: isFinalBatch(index, batches.length, payloads),
        })
        await markActionsSynced(batch.map((a) => a.action.id))
        await markAttemptsSynced(chapterId)
        result.uploaded += batch.length
      } catch (error) {
        console.warn('[Sync] QBank batch failed', error)
        result.errors += batch.length
        break
      }
    }
  }
}

/** One request per action; a failure is counted and the next action goes on. */
async function pushSingles<T>(
  actions: PendingActionRow[],
  result: PushResult,
  send: (payload: T) => Promise<unknown>,
): Promise<void> {
  for (const action of actions) {
    const payload = parse<T>(action)
    try {
      await send(payload)
      await markActionsSynced([action.id])
      result.uploaded += 1
    } catch {
      result.errors += 1
    }
  }
}

function cardActionBody(p: CardActionPayload): Record<string, unknown> {
  const body: Record<string, unknown> = { card_id: p.card_id, action: p.action }
  if (p.deck_id !== undefined && p.deck_id !== null) body.deck_id = p.deck_id
  return body
}

async function pushOnce(api: ApiClient): Promise<PushResult> {
  const result = emptyPushResult()
  try {
    const actions = await getPendingActions()
    if (actions.length === 0) return result
    const kinds = splitByKind(actions)
    await pushGrades(api, kinds.get('pulse_grade') ?? [], result)
    await pushAnswers(api, kinds.get('qbank_answer') ?? [], result)
    await pushSingles<ChapterResetPayload>(kinds.get('chapter_reset') ?? [], result, (p) =>
      api.post(endpoints.qbankRestart(p.chapter_id)),
    )
    await pushSingles<CardEditPayload>(kinds.get('card_edit') ?? [], result, (p) =>
      api.put(endpoints.adminCard(p.card_id), { front_html: p.front_html, back_html: p.back_html }),
    )
    await pushSingles<CardActionPayload>(kinds.get('card_action') ?? [], result, (p) =>
      api.post(endpoints.cardAction, cardActionBody(p)),
    )
    await pushSingles<DeckSettingsUpdatePayload>(kinds.get('deck_settings_update') ?? [], result, (p) =>
      api.post(endpoints.deckOptions(p.deck_id), {
        new_cards_per_day: p.new_cards_per_day,
        max_reviews_per_day: p.max_reviews_per_day,
      }),
    )
  } finally {
    try {
      await cleanOldActions()
    } catch {
      // Old confirmed rows wait for the next push.
    }
  }
  await useSyncStore().loadPendingCounts()
  return result
}

let running: Promise<PushResult> | null = null
let waiting: Promise<PushResult> | null = null

function start(api: ApiClient): Promise<PushResult> {
  const push: Promise<PushResult> = pushOnce(api).finally(() => {
    // With a follow-up waiting, it takes over; clearing here would let a third push slip in between.
    if (running === push && waiting === null) running = null
  })
  running = push
  return push
}

/**
 * Pushes the queue once. While a push runs, every further request shares one follow-up push
 * that starts when the running one has ended; callers get the result of the push that served them.
 */
export function pushPendingActions(api: ApiClient): Promise<PushResult> {
  if (waiting) return waiting
  if (!running) return start(api)
  const ignore = (): void => {}
  waiting = running.then(ignore, ignore).then(() => {
    waiting = null
    return start(api)
  })
  return waiting
}
