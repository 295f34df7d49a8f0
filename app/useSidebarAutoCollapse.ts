// Narrowing the window below the breakpoint folds the sidebar away; widening never unfolds it,
// because only the user decides to expand it again.
import { onScopeDispose } from 'vue'

export const SIDEBAR_BREAKPOINT = 1200

export function shouldAutoCollapse(previousWidth: number, width: number, collapsed: boolean): boolean {
  return previousWidth >= SIDEBAR_BREAKPOINT && width < SIDEBAR_BREAKPOINT && !collapsed
}

export interface SidebarAutoCollapseOptions {
  isCollapsed: () => boolean
  collapse: () => void
}

export function useSidebarAutoCollapse(options: SidebarAutoCollapseOptions) {
  let previousWidth = window.innerWidth
  let installed = false

  function onResize(): void {
    const width = window.innerWidth
    if (shouldAutoCollapse(previousWidth, width, options.isCollapsed())) options.collapse()
    previousWidth = width
  }

  /** Start-up check (a narrow window starts collapsed), then follow resizes. */
  function start(): void {
    previousWidth = window.innerWidth
    if (previousWidth < SIDEBAR_BREAKPOINT && !options.isCollapsed()) options.collapse()
    if (!installed) window.addEventListener('resize', onResize)
    installed = true
  }

  function stop(): void {
    if (installed) window.removeEventListener('resize', onResize)
    installed = false
  }

  onScopeDispose(stop)
  return { start, stop }
}
