// The dashboard's figures and the rules that fill them: reading the service payload, laying the
// local statistics over it, and the small derived values the page draws.
import type { ActivitySeries, LocalPaceStats, LocalQBankPaceStats, LocalReviewActivity } from '../store/localStats'
import type { DeckRow, LiveDeckCounts } from '../store/flashcardTypes'

export type Series = ActivitySeries
export type DateCounts = Record<string, number>

export interface QbankPaceStats {
  total_hours?: number
  week_hours?: number
  avg_seconds_per_question?: number
  avg_seconds_per_card?: number
  week_questions?: number
}

export interface SubjectHeat {
  question__chapter__subject__name: string | null
  accuracy: number | null
}

export interface BleedingChapter {
  id: number
  name: string
  subject_name: string
  graveyard_count: number
}

export interface DashboardFigures {
  latestDesktopVersion: string
  newCount: number
  learnCount: number
  reviewCount: number
  reviewsToday: number
  totalReviews: number
  streak: number
  longestStreak: number
  streakFreezes: number
  retentionRate: number
  avgStability: number
  matureCards: number
  addedToday: number
  totalCards: number
  seasonName: string
  seasonEnd: string
  paceFlashcardsPerHour: number
  totalStudyHours: number
  weekHours: number
  monthHours: number
  avgFrontSeconds: number
  avgBackSeconds: number
  speedPerCard: number
  ghostReviews: number[]
  heatmapData: DateCounts
  activityDay: Series
  activityWeek: Series
  activityMonth: Series
  activity90d: Series
  activity180d: Series
  activity365d: Series
  forecast7d: Series
  qbankHeatmapData: DateCounts
  qbankDone: number
  qbankDoneToday: number
  qbankTotal: number
  qbankActiveStreak: number
  qbankLongestStreak: number
  qbankAccuracy: number
  qbankAmberCount: number
  qbankPaceStats: QbankPaceStats | null
  qbankSubjectHeat: SubjectHeat[]
  bleedingChapters: BleedingChapter[]
}

export const emptySeries = (): Series => ({ labels: [], data: [] })

export function emptyFigures(): DashboardFigures {
  return {
    latestDesktopVersion: '',
    newCount: 0,
    learnCount: 0,
    reviewCount: 0,
    reviewsToday: 0,
    totalReviews: 0,
    streak: 0,
    longestStreak: 0,
    streakFreezes: 0,
    retentionRate: 0,
    avgStability: 0,
    matureCards: 0,
    addedToday: 0,
    totalCards: 0,
    seasonName: '',
    seasonEnd: '',
    paceFlashcardsPerHour: 0,
    totalStudyHours: 0,
    weekHours: 0,
    monthHours: 0,
    avgFrontSeconds: 0,
    avgBackSeconds: 0,
    speedPerCard: 0,
    ghostReviews: [],
    heatmapData: {},
    activityDay: emptySeries(),
    activityWeek: emptySeries(),
    activityMonth: emptySeries(),
    activity90d: emptySeries(),
    activity180d: emptySeries(),
    activity365d: emptySeries(),
    forecast7d: emptySeries(),
    qbankHeatmapData: {},
    qbankDone: 0,
    qbankDoneToday: 0,
    qbankTotal: 0,
    qbankActiveStreak: 0,
    qbankLongestStreak: 0,
    qbankAccuracy: 0,
    qbankAmberCount: 0,
    qbankPaceStats: null,
    qbankSubjectHeat: [],
    bleedingChapters: [],
  }
}

type Obj = Record<string, unknown>

export function isObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

const num = (value: unknown): number => Number(value) || 0
const text = (value: unknown): string => (typeof value === 'string' ? value : value == null ? '' : String(value))
const section = (payload: Obj, key: string): Obj => (isObject(payload[key]) ? payload[key] : {})

export function toSeries(value: unknown): Series {
  if (!isObject(value)) return emptySeries()
  const labels = Array.isArray(value.labels) ? value.labels.map(text) : []
  const data = Array.isArray(value.data) ? value.data.map(num) : []
  return { labels, data }
}

export function toDateCounts(value: unknown): DateCounts {
  const out: DateCounts = {}
  if (!isObject(value)) return out
  for (const [key, count] of Object.entries(value)) out[key] = num(count)
  return out
}

function toList<T>(value: unknown, read: (item: Obj) => T): T[] {
  return Array.isArray(value) ? value.filter(isObject).map(read) : []
}

const readSubjectHeat = (item: Obj): SubjectHeat => ({
  question__chapter__subject__name:
    typeof item.question__chapter__subject__name === 'string' ? item.question__chapter__subject__name : null,
  accuracy: item.accuracy == null ? null : num(item.accuracy),
})

const readBleeding = (item: Obj): BleedingChapter => ({
  id: num(item.id),
  name: text(item.name),
  subject_name: text(item.subject_name),
  graveyard_count: num(item.graveyard_count),
})

function toPace(value: unknown): QbankPaceStats | null {
  if (!isObject(value)) return null
  const pace: QbankPaceStats = {}
  for (const key of ['total_hours', 'week_hours', 'avg_seconds_per_question', 'avg_seconds_per_card', 'week_questions'] as const) {
    if (value[key] !== undefined && value[key] !== null) pace[key] = num(value[key])
  }
  return pace
}

const CHART_FIELDS = [
  ['activity_day', 'activityDay'],
  ['activity_week', 'activityWeek'],
  ['activity_month', 'activityMonth'],
  ['activity_90d', 'activity90d'],
  ['activity_180d', 'activity180d'],
  ['activity_365d', 'activity365d'],
  ['forecast', 'forecast7d'],
] as const

/** The store fields a service payload sets; chart and heatmap fields only when the payload has them. */
export function figuresFromPayload(payload: Obj): Partial<DashboardFigures> {
  const pulse = section(payload, 'pulse')
  const pace = section(payload, 'pace')
  const charts = section(payload, 'charts')
  const qbank = section(payload, 'qbank')
  const season = Array.isArray(payload.active_seasons) && isObject(payload.active_seasons[0]) ? payload.active_seasons[0] : {}
  const ghosts = payload.ghost_reviews

  const out: Partial<DashboardFigures> = {
    newCount: num(pulse.new_due),
    learnCount: num(pulse.learn_due),
    reviewCount: num(pulse.review_due),
    reviewsToday: num(pulse.reviews_today),
    totalReviews: num(pulse.total_reviews),
    streak: num(pulse.streak),
    longestStreak: num(pulse.longest_streak),
    streakFreezes: num(pulse.streak_freezes),
    retentionRate: num(pulse.retention_rate),
    avgStability: num(pulse.avg_stability),
    matureCards: num(pulse.mature_count),
    addedToday: num(pulse.added_today),
    totalCards: num(pulse.total_cards),
    seasonName: text(season.name),
    seasonEnd: text(season.end_date),
    paceFlashcardsPerHour: num(pace.flashcards_per_hour),
    totalStudyHours: num(pace.total_hours),
    weekHours: num(pace.week_hours),
    monthHours: num(pace.month_hours),
    avgFrontSeconds: num(pace.avg_front_seconds),
    avgBackSeconds: num(pace.avg_back_seconds),
    speedPerCard: num(pace.avg_seconds_per_card),
    ghostReviews: Array.isArray(ghosts) ? ghosts.map(num) : ghosts == null ? [] : [num(ghosts)],
    qbankDone: num(qbank.questions_answered),
    qbankDoneToday: num(qbank.answers_today),
    qbankTotal: num(qbank.arena_target),
    qbankActiveStreak: num(qbank.streak),
    qbankLongestStreak: num(qbank.longest_streak),
    qbankAccuracy: num(qbank.accuracy),
    qbankAmberCount: num(qbank.graveyard_count),
    qbankPaceStats: toPace(payload.qbank_pace),
    qbankSubjectHeat: toList(payload.subject_heat, readSubjectHeat),
    bleedingChapters: toList(payload.bleeding_chapters, readBleeding),
  }
  if (typeof payload.latest_desktop_version === 'string' && payload.latest_desktop_version.trim()) {
    out.latestDesktopVersion = payload.latest_desktop_version
  }
  for (const [key, field] of CHART_FIELDS) {
    if (charts[key] !== undefined) out[field] = toSeries(charts[key])
  }
  if (charts.heatmap_data !== undefined) out.heatmapData = toDateCounts(charts.heatmap_data)
  if (charts.qbank_heatmap_data !== undefined) out.qbankHeatmapData = toDateCounts(charts.qbank_heatmap_data)
  return out
}

/** The analytics answer's useful object: its `data`, or `data.data` when that exists. */
export function analyticsObject(answer: unknown): Obj | null {
  if (!isObject(answer)) return null
  return isObject(answer.data) ? answer.data : answer
}

/** What the question-bank analytics answer sets in the store. */
export function figuresFromQbankAnalytics(analytics: Obj): Partial<DashboardFigures> {
  const out: Partial<DashboardFigures> = {}
  if (analytics.bleeding_chapters !== undefined) out.bleedingChapters = toList(analytics.bleeding_chapters, readBleeding)
  if (analytics.qbank_heatmap_data !== undefined) out.qbankHeatmapData = toDateCounts(analytics.qbank_heatmap_data)
  if (isObject(analytics.subj_accuracy)) {
    const labels = Array.isArray(analytics.subj_accuracy.labels) ? analytics.subj_accuracy.labels : []
    const data = Array.isArray(analytics.subj_accuracy.data) ? analytics.subj_accuracy.data : []
    out.qbankSubjectHeat = labels.map((label, i) => ({
      question__chapter__subject__name: text(label),
      accuracy: data[i] == null ? null : num(data[i]),
    }))
  }
  return out
}

// --- local statistics overlay --------------------------------------------------------------

export interface LocalFigures {
  liveCounts: Record<number, LiveDeckCounts>
  decks: Pick<DeckRow, 'server_id' | 'parent_id'>[]
  reviewsToday: number
  answersToday: number
  answersTotal: number
  pace: LocalPaceStats
  activity: LocalReviewActivity
  qbankPace: LocalQBankPaceStats
}

// A positive local figure always wins; a store figure survives only against a local 0.
const localWins = (local: number, stored: number): boolean => local > 0 || stored === 0

const PACE_FIELDS = [
  ['total_hours', 'totalStudyHours'],
  ['week_hours', 'weekHours'],
  ['month_hours', 'monthHours'],
  ['avg_front_seconds', 'avgFrontSeconds'],
  ['avg_back_seconds', 'avgBackSeconds'],
  ['avg_seconds_per_card', 'speedPerCard'],
  ['flashcards_per_hour', 'paceFlashcardsPerHour'],
] as const

const ACTIVITY_FIELDS = [
  ['activity_day', 'activityDay'],
  ['activity_week', 'activityWeek'],
  ['activity_month', 'activityMonth'],
  ['activity_90d', 'activity90d'],
  ['activity_180d', 'activity180d'],
  ['activity_365d', 'activity365d'],
] as const

/** The store fields that the local figures change, given the current store figures. */
export function overlayLocalFigures(current: DashboardFigures, local: LocalFigures): Partial<DashboardFigures> {
  const out: Partial<DashboardFigures> = {}

  const entries = Object.entries(local.liveCounts)
  if (entries.length > 0) {
    const roots = new Set(local.decks.filter((d) => d.parent_id == null).map((d) => Number(d.server_id)))
    const counted = roots.size > 0 ? entries.filter(([id]) => roots.has(Number(id))) : entries
    out.newCount = counted.reduce((sum, [, c]) => sum + num(c.new), 0)
    out.learnCount = counted.reduce((sum, [, c]) => sum + num(c.learn), 0)
    out.reviewCount = counted.reduce((sum, [, c]) => sum + num(c.review), 0)
  }

  if (localWins(local.reviewsToday, current.reviewsToday)) {
    out.reviewsToday = Math.max(current.reviewsToday, local.reviewsToday)
  }

  for (const [key, field] of PACE_FIELDS) {
    if (localWins(local.pace[key], current[field])) out[field] = local.pace[key]
  }

  for (const [key, field] of ACTIVITY_FIELDS) {
    const series = local.activity[key]
    if (series.labels.length > 0) out[field] = series
  }

  if (localWins(local.answersToday, current.qbankDoneToday)) {
    out.qbankDoneToday = Math.max(current.qbankDoneToday, local.answersToday)
  }
  if (localWins(local.answersTotal, current.qbankDone)) {
    out.qbankDone = Math.max(current.qbankDone, local.answersTotal)
  }

  if (current.qbankPaceStats) {
    const pace = { ...current.qbankPaceStats }
    for (const key of ['total_hours', 'avg_seconds_per_card', 'week_questions'] as const) {
      if (local.qbankPace[key] > 0 || pace[key] === 0) pace[key] = local.qbankPace[key]
    }
    out.qbankPaceStats = pace
  } else {
    out.qbankPaceStats = { ...local.qbankPace }
  }
  return out
}

// --- derived values of the page ------------------------------------------------------------

export interface RingSegment {
  label: string
  value: number
  max: number
  color: string
}

export function flashcardRing(f: Pick<DashboardFigures, 'newCount' | 'learnCount' | 'reviewCount' | 'reviewsToday'>): RingSegment[] {
  const totalDue = f.newCount + f.learnCount + f.reviewCount
  const sum = totalDue + f.reviewsToday
  const p = sum === 0 ? 0 : f.reviewsToday / sum
  return [
    { label: 'New', value: f.newCount * p, max: f.newCount, color: 'var(--state-new)' },
    { label: 'Learn', value: f.learnCount * p, max: f.learnCount, color: 'var(--state-learn)' },
    { label: 'Review', value: f.reviewCount * p, max: f.reviewCount, color: 'var(--state-review)' },
  ]
}

export function qbankRing(f: Pick<DashboardFigures, 'qbankDone' | 'qbankTotal'>): RingSegment[] {
  return [{ label: 'Done', value: f.qbankDone, max: f.qbankTotal || 1, color: 'var(--accent)' }]
}

export const RING_CIRCUMFERENCE = 282.74

export interface RingArc {
  label: string
  color: string
  /** Stroke length drawn and the gap after it, in view-box units. */
  dash: string
  /** Where the arc starts, as a stroke-dashoffset measured from the top of the ring. */
  offset: number
  /** Filled part of the segment's share, 0 to 1. */
  fill: number
}

/** Arcs of a ring of circumference 282.74: each segment owns max/total of it and fills value/max of that. */
export function ringArcs(segments: RingSegment[]): RingArc[] {
  const total = segments.reduce((sum, s) => sum + s.max, 0) || 1
  const arcs: RingArc[] = []
  let start = 0
  for (const s of segments) {
    const share = (s.max / total) * RING_CIRCUMFERENCE
    if (s.max > 0) {
      const fill = Math.min(s.value / s.max, 1)
      const length = share * fill
      arcs.push({
        label: s.label,
        color: s.color,
        dash: `${length} ${RING_CIRCUMFERENCE - length}`,
        offset: -start,
        fill,
      })
    }
    start += share
  }
  return arcs
}

/** Vulnerable chapters of the store and the analytics answer by id (the answer wins), most stung first. */
export function mergeBleedingChapters(stored: BleedingChapter[], fromAnalytics: BleedingChapter[]): BleedingChapter[] {
  const byId = new Map<number, BleedingChapter>()
  for (const c of stored) byId.set(c.id, c)
  for (const c of fromAnalytics) byId.set(c.id, c)
  return [...byId.values()].sort((a, b) => b.graveyard_count - a.graveyard_count)
}

export function readBleedingChapters(value: unknown): BleedingChapter[] {
  return toList(value, readBleeding)
}

/** The question-bank analytics path; the offset lets the service key its heatmap by this computer's calendar days. */
export function qbankAnalyticsPath(base: string, at: number): string {
  return `${base}?utc_offset=${-new Date(at).getTimezoneOffset()}`
}

/** Download page of the service web site for this computer. */
export function downloadPath(userAgent: string, platform: string): string {
  const mac = userAgent.includes('Macintosh') || userAgent.includes('Mac OS X') || platform.toUpperCase().includes('MAC')
  return mac ? '/download-mac/' : '/download-desktop/'
}

/** Share of each card state in the four counts, in percent; empty when there are no cards. */
export function stateShares(dist: unknown): { labels: string[]; data: number[] } {
  const counts = isObject(dist) ? dist : {}
  const labels = ['New', 'Learning', 'Review', 'Suspended']
  const values = labels.map((l) => num(counts[l]))
  const sum = values.reduce((a, b) => a + b, 0)
  if (sum === 0) return { labels, data: [] }
  return { labels, data: values.map((v) => (v / sum) * 100) }
}

export function maturitySlices(
  f: Pick<DashboardFigures, 'totalCards' | 'newCount' | 'learnCount' | 'reviewCount' | 'matureCards'>,
): { labels: string[]; data: number[] } {
  const young = Math.max(0, f.reviewCount - f.matureCards)
  const unseen = Math.max(0, f.totalCards - (f.newCount + f.learnCount + young + f.matureCards))
  return {
    labels: ['Unseen', 'Learning', 'Young (<21d)', 'Mature (21d+)'],
    data: [unseen, f.learnCount, young, f.matureCards],
  }
}
