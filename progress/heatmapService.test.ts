// The service keys its heatmap counts by the page's own calendar days when told the offset,
// so a cell of the grid and the count for that day always name the same date.
import { afterAll, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from '../sync/authStore'
import { endpoints } from '../sync/endpoints'
import { demoAccount, serviceAvailable } from '../sync/testService'
import { useApi } from '../sync/useApi'
import { buildDeltaRequest, type ClientState } from '../sync/syncRules'
import { analyticsObject, qbankAnalyticsPath, toDateCounts } from './dashboardRules'
import { localDateKey } from './heatmap'

const zone = process.env.TZ
afterAll(() => {
  process.env.TZ = zone
})

describe.skipIf(!serviceAvailable())('heatmap days of the study service', () => {
  it('an answer given now lands on the local date with the offset and on the UTC date without it', async () => {
    // A zone whose date differs from the UTC date at this moment (the service stamps answers itself).
    process.env.TZ = new Date().getUTCHours() >= 10 ? 'Pacific/Kiritimati' : 'Pacific/Pago_Pago'
    setActivePinia(createPinia())
    const account = demoAccount(false)
    expect(await useAuthStore().login(account.username, account.password)).toBe(true)
    const api = useApi()

    let question: { id: number; chapter_id: number } | null = null
    for (let chapter = 1; chapter <= 40 && !question; chapter++) {
      const answer = await api.get<{ questions?: Array<{ id: number }> }>(endpoints.qbankFetch(chapter)).catch(() => null)
      const first = answer?.questions?.[0]
      if (first) question = { id: first.id, chapter_id: chapter }
    }
    expect(question).not.toBeNull()
    await api.post(endpoints.qbankSync, {
      chapter_id: question!.chapter_id,
      answers: [{ question_id: question!.id, selected: 'A', time_spent: 12, session_mode: 'grind' }],
      is_final: true,
    })
    const at = Date.now()
    const localKey = localDateKey(new Date(at))
    const utcKey = new Date(at).toISOString().slice(0, 10)
    expect(localKey).not.toBe(utcKey)

    const heat = async (path: string) =>
      toDateCounts(analyticsObject(await api.get<unknown>(path))?.qbank_heatmap_data)
    const local = await heat(qbankAnalyticsPath(endpoints.analyticsQbank, at))
    const utc = await heat(endpoints.analyticsQbank)
    expect(local[localKey]).toBeGreaterThanOrEqual(1)
    expect(local[utcKey] ?? 0).toBe(0)
    expect(utc[utcKey]).toBe(local[localKey])

    const total = (counts: Record<string, number>) => Object.values(counts).reduce((a, b) => a + b, 0)
    expect(total(local)).toBe(total(utc))

    const offsetParam = `?utc_offset=${-new Date(at).getTimezoneOffset()}`
    const dash = await api.get<{ charts: { qbank_heatmap_data: Record<string, number> } }>(`/api/mobile/dashboard/${offsetParam}`)
    expect(dash!.charts.qbank_heatmap_data[localKey]).toBe(local[localKey])

    // The dashboard that arrives with a sync pull is keyed the same way.
    const nothingYet: ClientState = {
      decks: [],
      liveCounts: {},
      cardCounts: [],
      chapterCounts: {},
      propolis: [],
      flagged: [],
      cursors: null,
      cardEtags: null,
      syncEtag: null,
      progressTime: undefined,
    }
    const pulled = await api.post<{ dashboard: { charts: { qbank_heatmap_data: Record<string, number> } } }>(
      endpoints.syncDelta,
      buildDeltaRequest(nothingYet, true, at).body,
    )
    expect(pulled!.dashboard.charts.qbank_heatmap_data[localKey]).toBe(local[localKey])
    expect(pulled!.dashboard.charts.qbank_heatmap_data[utcKey] ?? 0).toBe(0)
  })
})
