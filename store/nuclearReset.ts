// Local reset: wipes all study data; saved cram runs stay.
import { run } from './database'

export const RESET_TABLES = [
  'decks',
  'deck_settings',
  'cards',
  'card_progress',
  'pending_actions',
  'qbank_questions',
  'qbank_attempts',
  'dashboard_cache',
  'user_profile',
  'propolis_records',
  'revlog',
] as const

export async function nuclearReset(): Promise<void> {
  for (const table of RESET_TABLES) {
    try {
      await run(`DELETE FROM ${table}`)
    } catch (error) {
      console.warn(`[DB] Could not wipe table ${table} - it might not exist.`, error)
    }
  }
  console.log('[DB] Nuclear reset complete. All tables wiped.')
}
