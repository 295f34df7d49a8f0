// Row and payload shapes of the question-bank tables and the pending-action queue.

export interface QBankQuestionRow {
  id: number
  server_id: number
  chapter_id: number
  text_html: string
  opt_a: string
  opt_b: string
  opt_c: string
  opt_d: string
  opt_e: string | null
  correct_option: string
  explanation_html: string
  answer_hash: string | null
  encrypted_explanation: string | null
  royal_jelly_prune: string | null
  has_flashcards: number | null
  is_pyq: number | null
  pyq_tag: string | null
  pyq_source: string | null
  pyq_year: string | null
  q_order: number
  synced_at: number
  global_total: number | null
  global_correct: number | null
  personal_total: number | null
  personal_correct: number | null
  subject: string | null
  subject_code: string | null
  is_flp: number | null
}

/** A question object as the study service sends it. */
export interface ServiceQuestion {
  id: number
  chapter_id?: number | null
  text_html?: string | null
  opt_a?: string | null
  opt_b?: string | null
  opt_c?: string | null
  opt_d?: string | null
  opt_e?: string | null
  correct_option?: string | null
  explanation_html?: string | null
  answer_hash?: string | null
  encrypted_explanation?: string | null
  royal_jelly_prune?: string | null
  pyq_tag?: string | null
  pyq_source?: string | null
  pyq_year?: string | number | null
  subject?: string | null
  subject_code?: string | null
  has_flashcards?: boolean | number | null
  is_pyq?: boolean | number | null
  is_flp?: boolean | number | null
  q_order?: number | null
  global_total?: number | null
  global_correct?: number | null
  personal_total?: number | null
  personal_correct?: number | null
}

export interface QBankAttemptRow {
  id: number
  server_id: number | null
  question_server_id: number
  chapter_id: number
  selected_option: string | null
  is_correct: number
  was_guess: number
  is_flagged: number
  time_spent_seconds: number
  session_mode: string
  needs_sync: number
  created_at: number
}

/** An attempt of the user's history as the study service sends it. */
export interface ServiceAttempt {
  id: number
  question_id: number
  chapter_id: number
  selected_option?: string | null
  is_correct?: boolean | number | null
  was_guess?: boolean | number | null
  is_flagged?: boolean | number | null
  time_spent_seconds?: number | null
  session_mode?: string | null
  created_at?: string | number | null
}

/** Payload of a "qbank_answer" action; also the input of `recordAttempt`. */
export interface QBankAnswerPayload {
  question_id: number
  selected?: string | null
  is_correct: boolean
  is_flagged: boolean
  was_guess: boolean
  time_spent?: number
  app_version?: string
  chapter_id?: number
  session_mode?: string
  is_final?: boolean
}

/** Payload of a "pulse_grade" action, built by the study session at a grade. */
export interface PulseGradePayload {
  card_id: number
  deck_id: number
  original_state: number
  rating: number
  state: number
  difficulty: number
  stability: number
  due: string
  elapsed_days: number
  step: number
  front_time: number
  total_time: number
  reps_before: number
  lapses_before: number
  reps_after: number
  lapses_after: number
  client_interval: string
  app_version: string
  platform: 'desktop'
  is_offline: boolean
}

export interface ChapterResetPayload {
  chapter_id: number
}

export interface CardEditPayload {
  card_id: number
  front_html: string
  back_html: string
}

export type CardActionKind =
  | 'mark'
  | 'unmark'
  | 'bury'
  | 'suspend'
  | 'unbury'
  | 'unsuspend'
  | 'unbury_all'
  | 'unsuspend_all'

export interface CardActionPayload {
  card_id: number
  action: CardActionKind
  deck_id?: number
}

export interface DeckSettingsUpdatePayload {
  deck_id: number
  new_cards_per_day: number
  max_reviews_per_day: number
}

export interface PendingActionPayloads {
  pulse_grade: PulseGradePayload
  qbank_answer: QBankAnswerPayload
  chapter_reset: ChapterResetPayload
  card_edit: CardEditPayload
  card_action: CardActionPayload
  deck_settings_update: DeckSettingsUpdatePayload
}

export type PendingActionType = keyof PendingActionPayloads

export const PENDING_ACTION_TYPES: readonly PendingActionType[] = [
  'pulse_grade',
  'qbank_answer',
  'chapter_reset',
  'card_edit',
  'card_action',
  'deck_settings_update',
]

/** One row of `pending_actions`; `payload` is the JSON text. */
export interface PendingActionRow {
  id: number
  action_type: PendingActionType
  payload: string
  synced: number
  created_at: number
  synced_at: number | null
}

export interface PropolisRecordRow {
  id: number
  question_server_id: number
  error_type: string | null
  trap_analysis: string | null
  correction_strategy: string | null
  chosen_option: string | null
  correct_option: string | null
  is_resolved: number
  needs_sync: number
  created_at: number
  resolved_at: number | null
}

/** A mistake record joined with its stored question. */
export interface PropolisRecordWithQuestion extends PropolisRecordRow {
  chapter_id: number
  question_html: string
  opt_a: string
  opt_b: string
  opt_c: string
  opt_d: string
  opt_e: string | null
  q_correct_option: string
}

/** A mistake record as the study service sends it. */
export interface ServicePropolisRecord {
  question_id: number
  error_type?: string | null
  trap_analysis?: string | null
  correction_strategy?: string | null
  chosen_option?: string | null
  correct_option?: string | null
  is_resolved?: boolean | number | null
  created_at?: string | number | null
  resolved_at?: string | number | null
}

/** Map of chapter id → count. */
export type ChapterCounts = Record<number, number>
