// What every sync status display reads: queued grades and answers, whether a full sync
// runs, and the last failure. Rebuilt from the queue; never persisted.
import { defineStore } from 'pinia'
import { now } from '../app/clock'
import { getPendingActions } from '../store/pendingActions'

export interface SyncState {
  isSyncing: boolean
  pendingPulseCount: number
  pendingQbankCount: number
  lastSyncTime: Date | null
  syncError: string | null
  syncTraceback: string | null
}

export type PendingKind = 'pulse' | (string & {})

export const useSyncStore = defineStore('sync', {
  state: (): SyncState => ({
    isSyncing: false,
    pendingPulseCount: 0,
    pendingQbankCount: 0,
    lastSyncTime: null,
    syncError: null,
    syncTraceback: null,
  }),
  getters: {
    // Only grades and answers count; resets, edits, card actions and deck settings do not.
    hasPending: (state): boolean => state.pendingPulseCount > 0 || state.pendingQbankCount > 0,
  },
  actions: {
    async loadPendingCounts(): Promise<void> {
      try {
        const actions = await getPendingActions()
        this.pendingPulseCount = actions.filter((a) => a.action_type === 'pulse_grade').length
        this.pendingQbankCount = actions.filter((a) => a.action_type === 'qbank_answer').length
      } catch (error) {
        console.warn('[SyncStore] loadPendingCounts failed (DB may not be ready):', error)
        this.pendingPulseCount = 0
        this.pendingQbankCount = 0
      }
    },

    setSyncing(syncing: boolean): void {
      this.isSyncing = syncing
      if (!syncing) this.lastSyncTime = new Date(now())
    },

    updatePendingCount(kind: PendingKind, count: number): void {
      if (kind === 'pulse') this.pendingPulseCount = count
      else this.pendingQbankCount = count
    },

    setSyncError(error: string | null): void {
      this.syncError = error
    },

    setSyncTraceback(traceback: string | null): void {
      this.syncTraceback = traceback
    },
  },
})
