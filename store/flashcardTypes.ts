// Row and record shapes shared by the flashcard data operations.

export interface DeckRow {
  id: number
  server_id: number
  title: string
  icon: string
  parent_id: number | null
  is_public: number
  new_count: number
  learn_count: number
  review_count: number
  synced_at: number
  is_hidden?: number
}

export interface DeckSettingsRow {
  id?: number
  deck_server_id?: number
  new_cards_per_day: number
  max_reviews_per_day: number
  is_hidden?: number
}

export interface CardRow {
  id: number
  server_id: number
  deck_id: number
  front_html: string
  back_html: string
  card_order: number
}

export interface ProgressRow {
  id: number
  card_server_id: number
  deck_server_id: number
  state: number
  stability: number
  difficulty: number
  interval_days: number
  step: number
  reps: number
  lapses: number
  due: number
  last_reviewed: number | null
  is_suspended: number
  is_leech: number
  first_studied_at: number | null
  needs_sync: number
  server_updated_at: number | null
  buried_until: number | null
  parent_card_id: number | null
  is_marked: number
}

/** Joined cards + card_progress record that study lists hold. */
export interface StudyCard {
  id: number
  deck_id: number
  front: string
  back: string
  state: number
  stability: number
  difficulty: number
  interval: number
  step: number
  reps: number
  lapses: number
  due: number
  last_reviewed: number | null
  is_suspended: number
  parent_card_id: number | null
}

export interface CramCard extends StudyCard {
  card_order: number
  is_marked: number
}

export interface DeckCounts {
  new: number
  learn: number
  review: number
}

export interface LiveDeckCounts extends DeckCounts {
  total_cards: number
}

/** A deck as the study service sends it. */
export interface ServiceDeck {
  id: number
  title?: string
  icon?: string | null
  parent_id?: number | null
  new_count?: number | null
  learn_count?: number | null
  review_count?: number | null
}

export interface ServiceDeckSettings {
  deck_id?: number
  deck_server_id?: number
  new_cards_per_day?: number | null
  max_reviews_per_day?: number | null
  is_hidden?: boolean | number | null
}

export interface ServiceCard {
  id: number
  deck_id?: number | null
  front?: string | null
  back?: string | null
  order?: number | null
}

/** Progress fields of a service card object (study fetch, delta). */
export interface ServiceProgress {
  id: number
  deck_id?: number | null
  state?: number | null
  stability?: number | null
  difficulty?: number | null
  interval?: number | null
  step?: number | null
  reps?: number | null
  lapses?: number | null
  due?: number | string | null
  last_review?: number | string | null
  last_reviewed?: number | string | null
  is_suspended?: boolean | number | null
  is_leech?: boolean | number | null
  is_marked?: boolean | number | null
  parent_card_id?: number | null
  buried_until?: number | null
  first_studied_at?: number | string | null
  first_studied?: number | string | null
}

/** The scheduler's card as handed over after a grade. */
export interface GradedCard {
  state?: number
  stability?: number
  difficulty?: number
  reps?: number
  lapses?: number
  due?: number | string | Date
  last_review?: number | string | Date | null
}

export interface ServiceRevlogEntry {
  server_id?: number | null
  card_id: number
  deck_id?: number | null
  grade: number
  state_before?: number | null
  stability_before?: number | null
  difficulty_before?: number | null
  interval_before?: number | null
  reps_before?: number | null
  lapses_before?: number | null
  state_after?: number | null
  stability_after?: number | null
  difficulty_after?: number | null
  interval_after?: number | null
  reps_after?: number | null
  lapses_after?: number | null
  front_seconds?: number | null
  back_seconds?: number | null
  was_offline?: boolean | number | null
  platform?: string | null
  app_version?: string | null
  reviewed_at?: number | string | null
}

export interface RevlogSyncPair {
  card_id?: number | null
  server_id?: number | null
}

export interface CramSessionRow {
  id: number
  deck_server_id: number
  filter_mode: string
  sort_mode: string
  cursor_index: number
  total_cards: number
  card_ids_json: string
  created_at: number
  updated_at: number
  card_ids: number[]
}

export type CramSortMode = 'order' | 'shuffle' | 'hardest' | string
