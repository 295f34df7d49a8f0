// Chart drawing for the dashboard panels: one chart per canvas, replaced when redrawn and
// destroyed with the component that drew it.
import { onBeforeUnmount } from 'vue'
import { Chart, registerables, type ChartConfiguration, type ChartType } from 'chart.js'

Chart.register(...registerables)

/** A theme colour for the canvas, which cannot read CSS variables itself. */
export function themeColor(name: string, fallback: string): string {
  if (typeof document === 'undefined') return fallback
  const root = document.querySelector('#hive-terminal') ?? document.documentElement
  const value = getComputedStyle(root).getPropertyValue(name).trim()
  return value || fallback
}

export function chartTextColors(): { text: string; grid: string } {
  return { text: themeColor('--text-secondary', '#b3b9c6'), grid: themeColor('--border-subtle', 'rgba(255,255,255,0.08)') }
}

export function useCharts() {
  const charts = new Map<string, Chart<ChartType>>()

  function clear(name: string): void {
    charts.get(name)?.destroy()
    charts.delete(name)
  }

  function draw<T extends ChartType>(name: string, canvas: HTMLCanvasElement | null | undefined, config: ChartConfiguration<T>): void {
    clear(name)
    if (!canvas) return
    const context = canvas.getContext('2d')
    if (!context) return
    charts.set(name, new Chart(context, config) as unknown as Chart<ChartType>)
  }

  function destroyAll(): void {
    for (const name of [...charts.keys()]) clear(name)
  }

  onBeforeUnmount(destroyAll)
  return { draw, clear, destroyAll }
}

/** Axis and legend colours shared by every dashboard chart. */
export function baseOptions(extra: { percentAxis?: 'x' | 'y'; horizontal?: boolean; legend?: boolean } = {}) {
  const { text, grid } = chartTextColors()
  const percent = extra.percentAxis
  const axis = (id: 'x' | 'y') => ({
    ticks: { color: text },
    grid: { color: grid },
    beginAtZero: true,
    ...(percent === id ? { min: 0, max: 100 } : {}),
  })
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: { duration: 400 },
    indexAxis: extra.horizontal ? ('y' as const) : ('x' as const),
    plugins: { legend: { display: extra.legend === true, labels: { color: text } } },
    scales: { x: axis('x'), y: axis('y') },
  }
}
