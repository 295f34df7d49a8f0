import { describe, expect, it } from 'vitest'
import {
  analyticsObject,
  downloadPath,
  emptyFigures,
  figuresFromPayload,
  figuresFromQbankAnalytics,
  flashcardRing,
  maturitySlices,
  mergeBleedingChapters,
  overlayLocalFigures,
  qbankRing,
  ringArcs,
  stateShares,
  type DashboardFigures,
  type LocalFigures,
} from './dashboardRules'

const series = (n: number) => ({ labels: Array.from({ length: n }, (_, i) => `L${i}`), data: Array.from({ length: n }, (_, i) => i) })

describe('service payload', () => {
  it('maps every section to its field, numbers defaulting to 0', () => {
    const f = figuresFromPayload({
      latest_desktop_version: '18.23.0',
      pulse: { new_due: 4, learn_due: '2', review_due: null, reviews_today: 12, streak: 9, retention_rate: 91.5, mature_count: 30, total_cards: 100 },
      active_seasons: [{ name: 'Monsoon Hive', end_date: '2027-01-31' }, { name: 'Later' }],
      pace: { week_hours: 2.5, avg_seconds_per_card: 8.1 },
      ghost_reviews: 7,
      charts: { heatmap_data: { '2026-12-15': '30' }, forecast: { labels: ['Today'], data: [3] } },
      qbank: { questions_answered: 50, answers_today: 6, arena_target: 200, graveyard_count: 4, accuracy: 'n/a' },
      qbank_pace: { total_hours: 3.2, avg_seconds_per_question: 41 },
      subject_heat: [{ question__chapter__subject__name: 'Biology', accuracy: 80 }, 'junk'],
      bleeding_chapters: [{ id: 3, name: 'Cells', subject_name: 'Biology', graveyard_count: 5 }],
    })
    expect(f).toMatchObject({
      latestDesktopVersion: '18.23.0',
      newCount: 4,
      learnCount: 2,
      reviewCount: 0,
      reviewsToday: 12,
      streak: 9,
      retentionRate: 91.5,
      matureCards: 30,
      totalCards: 100,
      seasonName: 'Monsoon Hive',
      seasonEnd: '2027-01-31',
      weekHours: 2.5,
      speedPerCard: 8.1,
      totalStudyHours: 0,
      ghostReviews: [7],
      heatmapData: { '2026-12-15': 30 },
      forecast7d: { labels: ['Today'], data: [3] },
      qbankDone: 50,
      qbankDoneToday: 6,
      qbankTotal: 200,
      qbankAmberCount: 4,
      qbankAccuracy: 0,
      qbankPaceStats: { total_hours: 3.2, avg_seconds_per_question: 41 },
      qbankSubjectHeat: [{ question__chapter__subject__name: 'Biology', accuracy: 80 }],
      bleedingChapters: [{ id: 3, name: 'Cells', subject_name: 'Biology', graveyard_count: 5 }],
    })
  })

  it('leaves charts, heatmaps and the version alone when the payload lacks them', () => {
    const f = figuresFromPayload({ latest_desktop_version: '  ', pulse: { streak: 2 } })
    for (const field of ['latestDesktopVersion', 'heatmapData', 'qbankHeatmapData', 'activityDay', 'activity365d', 'forecast7d']) {
      expect(f).not.toHaveProperty(field)
    }
    expect(f).toMatchObject({ streak: 2, seasonName: '', seasonEnd: '', ghostReviews: [], qbankPaceStats: null, bleedingChapters: [] })
  })

  it('question-bank analytics: subject accuracy pairs labels with values; data or data.data is the answer', () => {
    const answer = { data: { subj_accuracy: { labels: ['Physics', 'Chemistry'], data: [55, null] }, qbank_heatmap_data: { '2026-12-01': 4 } } }
    const obj = analyticsObject(answer)!
    expect(analyticsObject({ status: 'ok', data: obj })).toBe(obj)
    expect(analyticsObject(obj)).toBe(obj)
    expect(figuresFromQbankAnalytics(obj)).toEqual({
      qbankSubjectHeat: [
        { question__chapter__subject__name: 'Physics', accuracy: 55 },
        { question__chapter__subject__name: 'Chemistry', accuracy: null },
      ],
      qbankHeatmapData: { '2026-12-01': 4 },
    })
  })
})

function local(over: Partial<LocalFigures> = {}): LocalFigures {
  const zeroPace = { total_hours: 0, week_hours: 0, month_hours: 0, avg_front_seconds: 0, avg_back_seconds: 0, avg_seconds_per_card: 0, flashcards_per_hour: 0 }
  const activity = {
    activity_day: series(24),
    activity_week: series(7),
    activity_month: series(30),
    activity_90d: series(90),
    activity_180d: series(26),
    activity_365d: series(52),
  }
  return {
    liveCounts: {},
    decks: [],
    reviewsToday: 0,
    answersToday: 0,
    answersTotal: 0,
    pace: zeroPace,
    activity,
    qbankPace: { total_hours: 0, week_hours: 0, week_questions: 0, avg_seconds_per_card: 0 },
    ...over,
  }
}

function stored(over: Partial<DashboardFigures>): DashboardFigures {
  return { ...emptyFigures(), ...over }
}

describe('local overlay', () => {
  it.each([
    ['local above server', 12, 15, 15],
    ['local 0 never lowers', 12, 0, 12],
    ['local below server keeps server', 12, 3, 12],
    ['both 0', 0, 0, 0],
  ])('reviews today: %s', (_, server, mine, shown) => {
    expect(overlayLocalFigures(stored({ reviewsToday: server }), local({ reviewsToday: mine })).reviewsToday ?? server).toBe(shown)
  })

  it.each([
    ['local 0 keeps the server week', 2.5, 0, 2.5],
    ['a positive local week replaces a larger server one', 2.5, 1.2, 1.2],
    ['server 0 takes local', 0, 0.4, 0.4],
  ])('week hours: %s', (_, server, mine, shown) => {
    const pace = { ...local().pace, week_hours: mine }
    expect(overlayLocalFigures(stored({ weekHours: server }), local({ pace })).weekHours ?? server).toBe(shown)
  })

  it('due counts: sums root decks only (parents already include sub-decks); all entries when no roots; empty keeps payload', () => {
    const liveCounts = {
      1: { new: 5, learn: 1, review: 2, total_cards: 9 },
      2: { new: 5, learn: 1, review: 0, total_cards: 6 },
      3: { new: 0, learn: 0, review: 0, total_cards: 0 },
    }
    const decks = [
      { server_id: 1, parent_id: null },
      { server_id: 2, parent_id: 1 },
      { server_id: 3, parent_id: null },
    ]
    expect(overlayLocalFigures(stored({ newCount: 40 }), local({ liveCounts, decks }))).toMatchObject({ newCount: 5, learnCount: 1, reviewCount: 2 })
    expect(overlayLocalFigures(stored({}), local({ liveCounts, decks: [] }))).toMatchObject({ newCount: 10, learnCount: 2, reviewCount: 2 })
    const zero = { 1: { new: 0, learn: 0, review: 0, total_cards: 0 } }
    expect(overlayLocalFigures(stored({ newCount: 40 }), local({ liveCounts: zero, decks }))).toMatchObject({ newCount: 0 })
    expect(overlayLocalFigures(stored({ newCount: 40 }), local())).not.toHaveProperty('newCount')
  })

  it('question bank: larger of store and local; pace object merged or taken whole', () => {
    const out = overlayLocalFigures(
      stored({ qbankDoneToday: 6, qbankDone: 50, qbankPaceStats: { total_hours: 3.2, avg_seconds_per_question: 41, week_questions: 0 } }),
      local({ answersToday: 9, answersTotal: 20, qbankPace: { total_hours: 0, week_hours: 0.5, week_questions: 12, avg_seconds_per_card: 30 } }),
    )
    expect(out).toMatchObject({
      qbankDoneToday: 9,
      qbankDone: 50,
      qbankPaceStats: { total_hours: 3.2, avg_seconds_per_question: 41, week_questions: 12, avg_seconds_per_card: 30 },
    })
    const fresh = local({ qbankPace: { total_hours: 1, week_hours: 0.5, week_questions: 12, avg_seconds_per_card: 30 } })
    expect(overlayLocalFigures(stored({}), fresh).qbankPaceStats).toEqual(fresh.qbankPace)
  })

  it('activity: local series replace the store series', () => {
    const out = overlayLocalFigures(stored({ activityDay: { labels: ['x'], data: [9] } }), local())
    expect(out.activityDay?.labels).toHaveLength(24)
    expect(out.activity365d?.labels).toHaveLength(52)
  })
})

describe('progress ring', () => {
  it('30 reviews done and 10 due: every segment filled to 75 % of its share', () => {
    const arcs = ringArcs(flashcardRing({ newCount: 4, learnCount: 2, reviewCount: 4, reviewsToday: 30 }))
    expect(arcs.map((a) => a.fill)).toEqual([0.75, 0.75, 0.75])
    // Shares 4/10, 2/10, 4/10 of 282.74, laid end to end from the top.
    expect(arcs.map((a) => a.offset)).toEqual([-0, -(0.4 * 282.74), -(0.6 * 282.74)])
    expect(Number(arcs[0].dash.split(' ')[0])).toBeCloseTo(0.4 * 282.74 * 0.75)
  })

  it('nothing due and nothing done draws nothing; a question-bank target of 0 counts as 1', () => {
    expect(ringArcs(flashcardRing({ newCount: 0, learnCount: 0, reviewCount: 0, reviewsToday: 0 }))).toEqual([])
    expect(ringArcs(flashcardRing({ newCount: 5, learnCount: 0, reviewCount: 0, reviewsToday: 0 })).map((a) => a.fill)).toEqual([0])
    expect(ringArcs(qbankRing({ qbankDone: 3, qbankTotal: 0 }))[0].fill).toBe(1)
    expect(ringArcs(qbankRing({ qbankDone: 50, qbankTotal: 200 }))[0].fill).toBe(0.25)
  })
})

describe('panel figures', () => {
  it('maturity slices never go negative', () => {
    expect(maturitySlices({ totalCards: 100, newCount: 10, learnCount: 5, reviewCount: 20, matureCards: 15 }).data).toEqual([65, 5, 5, 15])
    expect(maturitySlices({ totalCards: 10, newCount: 10, learnCount: 5, reviewCount: 3, matureCards: 8 }).data).toEqual([0, 5, 0, 8])
  })

  it('state shares in percent, none when there are no cards', () => {
    expect(stateShares({ New: 1, Learning: 1, Review: 2, Suspended: 0 }).data).toEqual([25, 25, 50, 0])
    expect(stateShares({ New: 0 }).data).toEqual([])
  })

  it('vulnerable chapters: union by id, the analytics entry wins, most stung first', () => {
    const ch = (id: number, n: number, name = `C${id}`) => ({ id, name, subject_name: 'S', graveyard_count: n })
    expect(mergeBleedingChapters([ch(1, 2), ch(2, 9)], [ch(1, 12, 'fresh'), ch(3, 5)])).toEqual([ch(1, 12, 'fresh'), ch(2, 9), ch(3, 5)])
  })

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit', '', '/download-mac/'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'MacIntel', '/download-mac/'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux x86_64', '/download-desktop/'],
  ])('download page for %s / %s', (ua, platform, path) => {
    expect(downloadPath(ua, platform)).toBe(path)
  })
})
