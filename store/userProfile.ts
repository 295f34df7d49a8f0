// The local row describing the signed-in account as last synced.
import { now } from '../app/clock'
import { query, run } from './database'

export interface UserProfileRow {
  id: number
  server_id: number
  last_sync_at: number
}

export async function getUserProfile(): Promise<UserProfileRow | null> {
  const rows = await query<UserProfileRow>('SELECT * FROM user_profile ORDER BY id ASC LIMIT 1')
  return rows[0] ?? null
}

export async function upsertUserProfile(profile: { server_id: number }): Promise<void> {
  const existing = await getUserProfile()
  if (existing) {
    await run('UPDATE user_profile SET server_id = ?, last_sync_at = ? WHERE id = ?', [profile.server_id, now(), existing.id])
  } else {
    await run('INSERT INTO user_profile (server_id, last_sync_at) VALUES (?, ?)', [profile.server_id, now()])
  }
}
