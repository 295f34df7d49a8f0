// Local day starts 5 h 45 min before the UTC day (no daylight saving), so a cell keyed from the
// UTC instant of its local midnight would name the previous date.
process.env.TZ = 'Asia/Kathmandu'

import { afterAll, describe, expect, it } from 'vitest'
import { now, setClock } from '../app/clock'
import { buildHeatmap, heatLevel, localDateKey, type HeatmapCell } from './heatmap'

// 2026-12-15 01:45 local (a Tuesday) = 2026-12-14 20:00 UTC.
const AT = Date.UTC(2026, 11, 14, 20, 0)
setClock(() => AT)
afterAll(() => setClock(null))

const today = () => new Date(now())
const flat = (weeks: HeatmapCell[][]) => weeks.flat()
const dayOf = (key: string) => new Date(`${key}T12:00:00`).getDay()

describe('heatmap grid on the local calendar', () => {
  it('rolling: starts on a Monday, whole weeks, today is the local date, later cells blank', () => {
    const data = { '2026-12-15': 30, '2026-12-14': 5, '2026-12-16': 99, '2025-12-15': 3 }
    const { weeks } = buildHeatmap(data, { theme: 'pulse', unit: 'cards', fullYear: false, today: today() })
    const cells = flat(weeks)

    expect(weeks.every((w) => w.length === 7)).toBe(true)
    expect(dayOf(cells[0].key)).toBe(1)
    expect(cells[0].key).toBe('2025-12-15') // today − 364 days = Tue 16 Dec, back to Monday

    const todayCell = cells.find((c) => c.key === '2026-12-15')!
    expect(todayCell).toMatchObject({ future: false, count: 30, level: 2, tooltip: '30 cards on Dec 15, 2026' })
    expect(cells.find((c) => c.key === '2026-12-14')).toMatchObject({ count: 5, tooltip: '5 cards on Dec 14, 2026' })
    expect(cells[0]).toMatchObject({ count: 3, tooltip: '3 cards on Dec 15, 2025' })

    const later = cells.slice(cells.indexOf(todayCell) + 1)
    expect(later.map((c) => c.key)).toEqual(['2026-12-16', '2026-12-17', '2026-12-18', '2026-12-19', '2026-12-20'])
    expect(later.every((c) => c.future && c.tooltip === '' && c.count === 0)).toBe(true)
    expect(cells.find((c) => c.key === '2026-12-13')).toMatchObject({ count: 0, level: 0, tooltip: '0 cards on Dec 13, 2026' })
  })

  it('full year: Monday before 1 January to the Sunday after 31 December; month labels at least 3 columns apart', () => {
    const { weeks, monthLabels } = buildHeatmap({}, { theme: 'qbank', unit: 'questions', fullYear: true, today: today() })
    const cells = flat(weeks)
    expect(cells[0].key).toBe('2025-12-29')
    expect(cells.at(-1)!.key).toBe('2027-01-03')
    expect(cells.length % 7).toBe(0)
    // Dec at column 0; January's first Monday (column 1) is too close, so Jan waits until column 3;
    // February starts at column 5, two after Jan, so it waits until column 6.
    expect(monthLabels.slice(0, 3)).toEqual([
      { column: 0, label: 'Dec' },
      { column: 3, label: 'Jan' },
      { column: 6, label: 'Feb' },
    ])
  })

  it('walks calendar days across a daylight-saving change without repeating or skipping a date', () => {
    const zone = process.env.TZ
    process.env.TZ = 'America/New_York'
    try {
      const keys = flat(buildHeatmap({}, { theme: 'pulse', unit: 'cards', fullYear: true, today: new Date(2026, 5, 1) }).weeks).map((c) => c.key)
      expect(new Set(keys).size).toBe(keys.length)
      expect(keys).toContain('2026-03-08')
      expect(keys.indexOf('2026-03-09') - keys.indexOf('2026-03-08')).toBe(1)
      expect(keys.indexOf('2026-11-02') - keys.indexOf('2026-11-01')).toBe(1)
    } finally {
      process.env.TZ = zone
    }
  })

  it('keys a date by its local year, month and day', () => {
    expect(localDateKey(new Date(2026, 0, 5, 0, 0))).toBe('2026-01-05')
    expect(localDateKey(today())).toBe('2026-12-15')
  })
})

describe('heat levels', () => {
  it.each([
    ['pulse', [0, 1, 19, 20, 49, 50, 99, 100, 500], [0, 1, 1, 2, 2, 3, 3, 4, 4]],
    ['qbank', [0, 1, 9, 10, 24, 25, 49, 50], [0, 1, 1, 2, 2, 3, 3, 4]],
  ] as const)('%s thresholds', (theme, counts, levels) => {
    expect(counts.map((c) => heatLevel(c, theme))).toEqual(levels)
  })
})
