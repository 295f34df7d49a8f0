// The shell's seams to stores and composables that other modules supply (sync status,
// auto-sync, notifications, dashboard, theme, pomodoro, mistake ward).
// The boot sequence and the root component call only these functions, at their fixed places.
// A seam whose module is not there yet does nothing and reports nothing: it never invents
// data. Wiring a module in means replacing the body of its seam with the real call.
import type { Component } from 'vue'
import type { PropolisRecordWithQuestion } from '../store/qbankTypes'
import { usePropolisStore } from '../qbank/propolisStore'
import { useDashboardStore } from '../progress/dashboardStore'
import PomodoroTimer from '../progress/PomodoroTimer.vue'
import { usePomodoroStore } from '../progress/pomodoroStore'
import { useTheme } from '../progress/useTheme'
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
  const theme = useTheme()
  return {
    currentTheme: () => theme.currentTheme.value,
    initTheme: theme.initTheme,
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
  const store = usePomodoroStore()
  return {
    isWidgetVisible: () => store.isWidgetVisible,
    toggleWidget: () => store.toggleWidget(),
    loadState: () => store.loadState(),
  }
}

/** Floating pomodoro widget shown under the layout when signed in. */
export const pomodoroWidget: Component | null = PomodoroTimer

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

export function useShellDashboard(): ShellDashboard {
  const store = useDashboardStore()
  return {
    totalDue: () => store.totalDue,
    isSidebarCollapsed: () => store.isSidebarCollapsed,
    setSidebarCollapsed: (collapsed) => store.setSidebarCollapsed(collapsed),
  }
}
