import { afterEach, describe, expect, it } from 'vitest'
import { getAppConfig } from './appConfig'
import { hasHost, hostTransport, invoke } from './invoke'

const db = `sqlite:t-invoke-${Date.now()}-${Math.random().toString(36).slice(2, 8)}.db`

describe('invoke through the bridge', () => {
  it('runs an SQL round trip with bound values and JSON types', async () => {
    expect(hostTransport()).toBe('bridge')
    expect(hasHost()).toBe(true)
    expect(await invoke<string>('plugin:sql|load', { db })).toBe(db)
    await invoke('plugin:sql|execute', {
      db,
      query: 'CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT)',
      values: [],
    })
    const [affected, lastId] = await invoke<[number, number]>('plugin:sql|execute', {
      db,
      query: 'INSERT INTO t (name, score, note) VALUES (?, ?, ?), (?, ?, ?)',
      values: ['ann', 1.5, null, "o'brien", 2, 'x'],
    })
    expect([affected, lastId]).toEqual([2, 2])
    const rows = await invoke<Record<string, unknown>[]>('plugin:sql|select', {
      db,
      query: 'SELECT id, name, score, note, score * 2 AS doubled FROM t ORDER BY id',
      values: [],
    })
    expect(rows).toEqual([
      { id: 1, name: 'ann', score: 1.5, note: null, doubled: 3 },
      { id: 2, name: "o'brien", score: 2, note: 'x', doubled: 4 },
    ])
  })

  it('rejects with an error string and keeps the database usable', async () => {
    await invoke('plugin:sql|load', { db })
    await expect(invoke('plugin:sql|select', { db, query: 'SELECT * FROM nowhere', values: [] })).rejects.toMatch(
      /no such table: nowhere/,
    )
    await expect(invoke('plugin:sql|load', { db: 'sqlite:../escape.db' })).rejects.toMatch(/plain file name/)
    await expect(invoke('plugin:nothing|here')).rejects.toMatch(/unknown command/)
    expect(await invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] })).toEqual([{ one: 1 }])
  })

  it('has the configuration of this run', () => {
    expect(getAppConfig().signing_secret).toHaveLength(45)
    expect(getAppConfig().service_base_url).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/)
  })
})

describe('transport choice', () => {
  const g = globalThis as { webkit?: unknown; __DOZUZO_BRIDGE__?: unknown }
  const saved = g.__DOZUZO_BRIDGE__
  afterEach(() => {
    delete g.webkit
    g.__DOZUZO_BRIDGE__ = saved
  })

  it('prefers the window IPC and turns its rejections into strings', async () => {
    const sent: unknown[] = []
    g.webkit = {
      messageHandlers: {
        ipc: {
          postMessage(message: { cmd: string }) {
            sent.push(message)
            return message.cmd === 'ok' ? Promise.resolve(42) : Promise.reject(new Error('refused'))
          },
        },
      },
    }
    expect(hostTransport()).toBe('webview')
    expect(await invoke('ok', { a: 1 })).toBe(42)
    await expect(invoke('bad')).rejects.toBe('refused')
    expect(sent).toEqual([{ cmd: 'ok', args: { a: 1 } }, { cmd: 'bad', args: {} }])
  })

  it('rejects when there is no host at all', async () => {
    delete g.__DOZUZO_BRIDGE__
    expect(hostTransport()).toBe('none')
    expect(hasHost()).toBe(false)
    await expect(invoke('plugin:sql|load', { db })).rejects.toMatch(/no native host/)
  })
})
