// Two devices of one user against the real study service: each with its own host bridge,
// database and settings. Device A studies while the service is away, catches up, and crashes in
// the middle of a sync; device B must end up with exactly A's work.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { getAppConfig, setAppConfigForTest } from '../app/host/appConfig'
import { setFirstStudied, updateProgressAfterGrade } from '../store/cardProgress'
import { openDatabaseForTest, query } from '../store/database'
import { getActualLiveDeckCounts } from '../store/deckCounts'
import { countRows } from '../store/qbankTestKit'
import { startTestPeer, type TestPeer } from './testPeer'
import {
  gradePayload,
  ownServiceAvailable,
  setOnline,
  signIn,
  startOwnBridge,
  startOwnService,
  type OwnBridge,
  type OwnService,
} from './syncTestKit'
import { useSyncStore } from './syncStore'
import { useAutoSync, type AutoSync } from './useAutoSync'
import { useSyncEngine } from './useSyncEngine'

interface Device {
  endpoint: { url: string; token: string }
  db: string
  pinia: Pinia
  settings: Record<string, string>
  autoSync?: AutoSync
}

let current: Device | null = null

/** Makes the page code talk to this device's bridge, database, settings and stores. */
async function on(device: Device): Promise<void> {
  if (current) current.settings = { ...localStorage }
  localStorage.clear()
  for (const [key, value] of Object.entries(device.settings)) localStorage.setItem(key, value)
  ;(globalThis as { __DOZUZO_BRIDGE__?: Device['endpoint'] }).__DOZUZO_BRIDGE__ = device.endpoint
  const opened = await openDatabaseForTest(device.db)
  if (!opened) throw new Error(`could not open ${device.db}`)
  setActivePinia(device.pinia)
  current = device
}

const PROGRESS_FIELDS = 'card_server_id, state, stability, difficulty, due, reps, lapses'

describe.runIf(ownServiceAvailable())('two devices of one user', () => {
  let service: OwnService
  let bridgeA: OwnBridge
  let proxy: TestPeer
  let killDuringPush = false
  let A: Device
  let B: Device
  let cards: Array<{ server_id: number; deck_id: number }>

  beforeAll(async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    service = await startOwnService()
    bridgeA = await startOwnBridge()
    // Stands between device A and the service; can crash A's bridge once the service has taken a push.
    proxy = await startTestPeer(async (request) => {
      const headers: Record<string, string> = {}
      for (const [name, value] of Object.entries(request.headers)) {
        if (typeof value === 'string' && !['host', 'connection', 'content-length'].includes(name)) headers[name] = value
      }
      const answer = await fetch(`${service.url}${request.url}`, {
        method: request.method,
        headers,
        body: request.body.length ? new Uint8Array(request.body) : undefined,
      })
      const body = Buffer.from(await answer.arrayBuffer())
      if (killDuringPush && request.url === '/api/mobile/study/sync/') {
        killDuringPush = false
        await bridgeA.kill()
      }
      const out: Record<string, string> = {}
      for (const name of ['content-type', 'etag']) {
        const value = answer.headers.get(name)
        if (value) out[name] = value
      }
      return { status: answer.status, headers: out, body }
    })
    const stamp = `${process.pid}-${Date.now()}`
    A = { endpoint: bridgeA.endpoint, db: `device-a-${stamp}.db`, pinia: createPinia(), settings: {} }
    B = { endpoint: inject('bridge'), db: `device-b-${stamp}.db`, pinia: createPinia(), settings: {} }
    for (const device of [A, B]) {
      await on(device)
      await signIn(service.student)
      device.autoSync = useAutoSync()
    }
  }, 120_000)
  afterAll(async () => {
    await proxy?.close()
    await bridgeA?.stop()
    await service?.stop()
    vi.restoreAllMocks()
  })
  beforeEach(() => setOnline(true))

  async function grade(card: { server_id: number; deck_id: number }): Promise<void> {
    const at = Date.now()
    const payload = gradePayload(card.server_id, card.deck_id, at, { stability: 3.25, difficulty: 4.5, state: 1, reps_after: 1 })
    await updateProgressAfterGrade(card.server_id, { state: 1, stability: 3.25, difficulty: 4.5, reps: 1, lapses: 0, due: payload.due, last_review: at }, 1, at)
    await setFirstStudied(card.server_id, at)
    await current!.autoSync!.pushPulseReview(payload)
  }

  const progressOf = (ids: number[]) =>
    query(`SELECT ${PROGRESS_FIELDS} FROM card_progress WHERE card_server_id IN (${ids.map(() => '?').join(', ')}) ORDER BY card_server_id`, ids)
  const revlogCount = (ids: number[]) => countRows('revlog', `card_server_id IN (${ids.map(() => '?').join(', ')})`, ids)

  it('grades made while the service is away reach the other device once it is back', async () => {
    for (const device of [A, B]) {
      await on(device)
      await useSyncEngine().forceSync()
      expect(useSyncStore().syncError).toBeNull()
    }
    await on(A)
    cards = await query('SELECT server_id, deck_id FROM cards ORDER BY deck_id, card_order LIMIT 9')
    const first = cards.slice(0, 6)

    const saved = getAppConfig()
    setAppConfigForTest({ ...saved, service_base_url: 'http://127.0.0.1:9' })
    for (const card of first) await grade(card)
    expect(await countRows('pending_actions', 'synced = 0')).toBe(6)

    setAppConfigForTest(saved)
    await A.autoSync!.flushAll()
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)
    const onA = await progressOf(first.map((c) => c.server_id))
    const countsA = await getActualLiveDeckCounts()

    await on(B)
    await useSyncEngine().forceSync()
    expect(useSyncStore().syncError).toBeNull()
    expect(await progressOf(first.map((c) => c.server_id))).toEqual(onA)
    expect(await revlogCount(first.map((c) => c.server_id))).toBe(6)
    expect(await getActualLiveDeckCounts()).toEqual(countsA)
  })

  it('a crash in the middle of a sync loses nothing queued and sends nothing twice', async () => {
    await on(A)
    const later = cards.slice(6)
    for (const card of later) await grade(card)
    expect(await countRows('pending_actions', 'synced = 0')).toBe(3)

    const saved = getAppConfig()
    setAppConfigForTest({ ...saved, service_base_url: proxy.url })
    killDuringPush = true
    try {
      await useSyncEngine().forceSync()
    } finally {
      setAppConfigForTest(saved)
    }
    expect(useSyncStore().syncError).toBe('Sync failed. Offline data available.')

    await bridgeA.restart()
    await on(A)
    // The service took the grades but the device never heard back: they are still queued.
    expect(await countRows('pending_actions', 'synced = 0')).toBe(3)
    await useSyncEngine().forceSync()
    expect(useSyncStore().syncError).toBeNull()
    expect(await countRows('pending_actions', 'synced = 0')).toBe(0)
    const onA = await progressOf(later.map((c) => c.server_id))

    await on(B)
    await useSyncEngine().forceSync()
    expect(useSyncStore().syncError).toBeNull()
    expect(await progressOf(later.map((c) => c.server_id))).toEqual(onA)
    // Sent twice by A, stored once by the service.
    expect(await revlogCount(cards.map((c) => c.server_id))).toBe(9)
  })
})
