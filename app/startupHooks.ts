// The shell's seams to stores and composables that other modules supply (sync status,
// auto-sync, notifications, dashboard, theme, pomodoro, mistake ward).
// The boot sequence and the root component call only these functions, at their fixed places.
// A seam whose module is not there yet does nothing and reports nothing: it never invents
// data. Wiring a module in means replacing the body of its seam with the real call.
import { reactive, type Component } from 'vue'
import type { PropolisRecordWithQuestion } from '../store/qbankTypes'
import { usePropolisStore } from '../qbank/propolisStore'
import { useAutoSync } from '../sync/useAutoSync'
import { useNotifications } from '../sync/useNotifications'
import { useSyncEngine } from '../sync/useSyncEngine'
import { useSyncStore } from '../sync/syncStore'

// --- boot steps ------------------------------------------------------------------------

/** Boot step 4: count unsynced grades and answers for the sidebar (sync status store). */
export async function loadPendingCounts(): Promise<void> {
  await useSyncStore().loadPendingCounts()
}

/** Boot step 5: hand stored mistake records and the catalogue tree to the mistake-ward store. */
export async function hydratePropolisFromLocalDB(
  records: PropolisRecordWithQuestion[],
  banks: unknown,
): Promise<void> {
  usePropolisStore().hydrateFromLocalDB(records, banks)
}

// --- root component start-up -----------------------------------------------------------

export interface ShellTheme {
  currentTheme(): string
  initTheme(): void
}

export function useShellTheme(): ShellTheme {
  return {
    currentTheme: () => 'midnight-hive',
    initTheme: () => {},
  }
}

export interface ShellAutoSync {
  loadPending(): Promise<void>
  registerBeforeUnload(): void
  registerNetworkListeners(): void
}

export function useShellAutoSync(): ShellAutoSync {
  return useAutoSync()
}

export interface ShellNotifications {
  requestPermission(): Promise<unknown>
  show(title: string, body: string): void
  startDailyReminder(): void
}

export function useShellNotifications(): ShellNotifications {
  return useNotifications()
}

export interface ShellPomodoro {
  isWidgetVisible(): boolean
  toggleWidget(): void
  loadState(): Promise<void>
}

export function useShellPomodoro(): ShellPomodoro {
  return {
    isWidgetVisible: () => false,
    toggleWidget: () => {},
    loadState: async () => {},
  }
}

/** Floating pomodoro widget shown under the layout when signed in; none yet. */
export const pomodoroWidget: Component | null = null

// --- sidebar ---------------------------------------------------------------------------

export interface ShellSyncStatus {
  syncError(): string | null
  isSyncing(): boolean
  hasPending(): boolean
  forceSync(): void
}

export function useShellSyncStatus(): ShellSyncStatus {
  const store = useSyncStore()
  const engine = useSyncEngine()
  return {
    syncError: () => store.syncError,
    isSyncing: () => store.isSyncing,
    hasPending: () => store.hasPending,
    forceSync: () => {
      void engine.forceSync()
    },
  }
}

export interface ShellDashboard {
  totalDue(): number
  isSidebarCollapsed(): boolean
  setSidebarCollapsed(collapsed: boolean): void
}

// Collapsed flag held here until the dashboard store owns it (and remembers it across runs).
const sidebar = reactive({ collapsed: false })

export function useShellDashboard(): ShellDashboard {
  return {
    totalDue: () => 0,
    isSidebarCollapsed: () => sidebar.collapsed,
    setSidebarCollapsed: (collapsed) => {
      sidebar.collapsed = collapsed
    },
  }
}
