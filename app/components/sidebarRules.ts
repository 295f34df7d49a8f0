// Small display rules of the sidebar.

export interface SyncFlags {
  syncError: string | null
  isSyncing: boolean
  hasPending: boolean
}

export interface SyncIndicator {
  state: 'error' | 'syncing' | 'pending' | 'synced'
  label: string
  icon: string
}

export function syncIndicator(flags: SyncFlags): SyncIndicator {
  if (flags.syncError) return { state: 'error', label: 'Sync Error', icon: 'bi-exclamation-octagon-fill' }
  if (flags.isSyncing) return { state: 'syncing', label: 'Syncing with the Dori...', icon: 'bi-arrow-repeat' }
  if (flags.hasPending) return { state: 'pending', label: 'Sync Needed', icon: 'bi-cloud-arrow-up-fill' }
  return { state: 'synced', label: 'Synced with the Dori', icon: 'bi-cloud-check-fill' }
}

export interface NamedUser {
  nickname?: string | null
  username?: string | null
}

export function avatarInitial(user: NamedUser): string {
  const name = user.nickname || user.username || '?'
  return name.charAt(0).toUpperCase()
}

export function displayName(user: NamedUser): string {
  return user.nickname || user.username || ''
}
