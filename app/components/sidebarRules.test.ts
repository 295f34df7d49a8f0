import { describe, expect, it } from 'vitest'
import { avatarInitial, displayName, syncIndicator } from './sidebarRules'

describe('sidebar rules', () => {
  it.each([
    { user: { nickname: 'queen bee', username: 'zed' }, initial: 'Q', name: 'queen bee' },
    { user: { nickname: '', username: 'zed' }, initial: 'Z', name: 'zed' },
    { user: { username: 'ayesha' }, initial: 'A', name: 'ayesha' },
    { user: {}, initial: '?', name: '' },
  ])('avatar of $user is "$initial"', ({ user, initial, name }) => {
    expect(avatarInitial(user)).toBe(initial)
    expect(displayName(user)).toBe(name)
  })

  it.each([
    { flags: { syncError: 'boom', isSyncing: true, hasPending: true }, label: 'Sync Error' },
    { flags: { syncError: null, isSyncing: true, hasPending: true }, label: 'Syncing with the Dori...' },
    { flags: { syncError: null, isSyncing: false, hasPending: true }, label: 'Sync Needed' },
    { flags: { syncError: null, isSyncing: false, hasPending: false }, label: 'Synced with the Dori' },
  ])('sync indicator reads "$label"', ({ flags, label }) => {
    expect(syncIndicator(flags).label).toBe(label)
  })
})
