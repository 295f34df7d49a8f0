import { randomBytes } from 'node:crypto'
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { hasHost } from '../app/host/invoke'
import { hostFetch, REQUEST_CANCELLED } from './hostFetch'
import { startTestPeer, type PeerAnswer, type TestPeer } from './testPeer'

// Bigger than any single read of the host, so the body arrives in several chunks.
const BIG = randomBytes(700_000)

describe.runIf(hasHost())('requests through the host', () => {
  let release: () => void = () => undefined
  const answers: Record<string, () => PeerAnswer> = {
    '/big': () => ({ status: 200, headers: { 'Content-Type': 'application/octet-stream' }, body: BIG }),
    '/not-modified': () => ({ status: 304, headers: { ETag: '"v9"', 'X-Extra': 'kept' } }),
    '/no-content': () => ({ status: 204 }),
    '/echo': () => ({ status: 201, headers: { 'Content-Type': 'application/json', ETag: '"e1"' }, body: '{"made":true}' }),
    '/slow': () => ({ status: 200, body: 'x'.repeat(400_000), hold: new Promise<void>((resolve) => (release = resolve)) }),
  }
  let peer: TestPeer
  beforeAll(async () => {
    peer = await startTestPeer((request) => (answers[request.url] ?? (() => ({ status: 404 })))())
  })
  afterAll(() => peer.close())
  beforeEach(() => {
    peer.seen.length = 0
  })

  test('a large body read in chunks is reassembled exactly', async () => {
    const response = await hostFetch(`${peer.url}/big`)
    expect(response.status).toBe(200)
    expect(Buffer.from(await response.arrayBuffer()).equals(BIG)).toBe(true)
  })

  test('304 and 204 carry no body; headers arrive intact', async () => {
    const notModified = await hostFetch(`${peer.url}/not-modified`, { headers: { 'If-None-Match': '"v9"' } })
    expect(notModified.status).toBe(304)
    expect(notModified.body).toBeNull()
    expect(notModified.headers.get('etag')).toBe('"v9"')
    expect(notModified.headers.get('x-extra')).toBe('kept')
    expect(peer.seen[0].headers['if-none-match']).toBe('"v9"')

    const noContent = await hostFetch(`${peer.url}/no-content`, { method: 'DELETE' })
    expect(noContent.status).toBe(204)
    expect(noContent.body).toBeNull()
  })

  test('method, given headers and body reach the peer; a clone keeps URL and headers', async () => {
    const response = await hostFetch(`${peer.url}/echo`, {
      method: 'PUT',
      headers: [['Content-Type', 'application/json'], ['X-Trace', 'abc']],
      body: '{"front":"ß"}',
    })
    const [seen] = peer.seen
    expect(seen.method).toBe('PUT')
    expect(seen.headers['content-type']).toBe('application/json')
    expect(seen.headers['x-trace']).toBe('abc')
    expect(seen.body.toString('utf8')).toBe('{"front":"ß"}')

    const copy = response.clone()
    expect(response.url).toBe(`${peer.url}/echo`)
    expect(copy.url).toBe(response.url)
    expect(copy.headers.get('etag')).toBe('"e1"')
    expect(await copy.json()).toEqual({ made: true })
    expect(await response.json()).toEqual({ made: true })
  })

  test('an abort before sending fails with "Request cancelled" and sends nothing', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(hostFetch(`${peer.url}/echo`, { signal: controller.signal })).rejects.toThrow(REQUEST_CANCELLED)
    expect(peer.seen).toHaveLength(0)
  })

  test('an abort while the body streams fails the read with "Request cancelled"', async () => {
    const controller = new AbortController()
    const reading = hostFetch(`${peer.url}/slow`, { signal: controller.signal }).then((response) => response.text())
    const outcome = reading.catch((error: unknown) => error)
    await vi.waitFor(() => expect(peer.seen).toHaveLength(1))
    controller.abort()
    release()
    const error = await outcome
    expect(error).toBeInstanceOf(Error)
    expect((error as Error).message).toBe(REQUEST_CANCELLED)
  })

  test('a URL the host refuses rejects without reaching the peer', async () => {
    const refused = await startTestPeer(() => ({ status: 200 }), '127.0.0.2')
    try {
      await expect(hostFetch(`${refused.url}/x`)).rejects.toBeTruthy()
      expect(refused.seen).toHaveLength(0)
    } finally {
      await refused.close()
    }
  })
})
