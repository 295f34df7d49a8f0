// Calendar grid of the activity heatmaps. Cells are days of the computer's local calendar and
// are looked up by that day's own date ("YYYY-MM-DD" of the local year, month and day), the
// calendar the study service keys its counts by when told the local offset.

export type HeatmapTheme = 'pulse' | 'qbank'

export interface HeatmapCell {
  key: string
  future: boolean
  count: number
  /** 0 = empty; 1..4, where 4 is the peak. */
  level: number
  tooltip: string
}

export interface HeatmapGrid {
  /** Week columns, each Monday to Sunday. */
  weeks: HeatmapCell[][]
  monthLabels: { column: number; label: string }[]
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

export function localDateKey(d: Date): string {
  const mm = String(d.getMonth() + 1).padStart(2, '0')
  const dd = String(d.getDate()).padStart(2, '0')
  return `${d.getFullYear()}-${mm}-${dd}`
}

export function heatLevel(count: number, theme: HeatmapTheme): number {
  if (count <= 0) return 0
  const steps = theme === 'pulse' ? [20, 50, 100] : [10, 25, 50]
  const below = steps.findIndex((limit) => count < limit)
  return below === -1 ? 4 : below + 1
}

/** Local-calendar date `days` after `d`, at local midnight (calendar arithmetic, safe across DST). */
function addDays(d: Date, days: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days)
}

function tooltipDate(d: Date): string {
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`
}

export function buildHeatmap(
  data: Record<string, number>,
  opts: { theme: HeatmapTheme; unit: string; fullYear: boolean; today: Date },
): HeatmapGrid {
  const today = addDays(opts.today, 0)
  const rangeStart = opts.fullYear ? new Date(today.getFullYear(), 0, 1) : addDays(today, -364)
  const end = opts.fullYear ? new Date(today.getFullYear(), 11, 31) : today
  const start = addDays(rangeStart, -((rangeStart.getDay() + 6) % 7))
  const todayKey = localDateKey(today)

  const cells: HeatmapCell[] = []
  for (let d = start; d <= end || cells.length % 7 !== 0; d = addDays(d, 1)) {
    const key = localDateKey(d)
    if (key > todayKey) {
      cells.push({ key, future: true, count: 0, level: 0, tooltip: '' })
      continue
    }
    const count = Number(data[key]) || 0
    cells.push({ key, future: false, count, level: heatLevel(count, opts.theme), tooltip: `${count} ${opts.unit} on ${tooltipDate(d)}` })
  }

  const weeks: HeatmapCell[][] = []
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7))

  const monthLabels: { column: number; label: string }[] = []
  let lastMonth = -1
  let lastColumn = -Infinity
  weeks.forEach((week, column) => {
    const [y, m] = week[0].key.split('-').map(Number)
    const month = y * 12 + (m - 1)
    if (month !== lastMonth && column - lastColumn >= 3) {
      monthLabels.push({ column, label: MONTHS[m - 1] })
      lastMonth = month
      lastColumn = column
    }
  })
  return { weeks, monthLabels }
}
