// A loopback relay in front of the study service for a host bridge. Switched "away" it drops
// every connection, which is how a lost network looks to the host.
import { createServer, type IncomingMessage } from 'node:http'
import { freePort } from '../test/services.ts'

export interface ServiceRelay {
  url: string
  setAway(away: boolean): void
  /** Paths of the requests dropped while away. */
  refusedPaths(): string[]
  close(): Promise<void>
}

export interface RelayOptions {
  /** Runs once the service has answered, before the answer goes back (e.g. to crash the caller). */
  beforeReply?(request: IncomingMessage): void
}

const DROPPED_REQUEST_HEADERS = ['host', 'connection', 'content-length']
const KEPT_ANSWER_HEADERS = ['content-type', 'etag']

export async function startServiceRelay(serviceUrl: string, options: RelayOptions = {}): Promise<ServiceRelay> {
  let away = false
  const refused: string[] = []
  const server = createServer((req, res) => {
    const parts: Buffer[] = []
    req.on('data', (p: Buffer) => parts.push(p))
    req.on('end', async () => {
      if (away) {
        refused.push((req.url ?? '').split('?')[0])
        res.destroy()
        return
      }
      try {
        const headers: Record<string, string> = {}
        for (const [name, value] of Object.entries(req.headers)) {
          if (typeof value === 'string' && !DROPPED_REQUEST_HEADERS.includes(name)) headers[name] = value
        }
        const body = Buffer.concat(parts)
        const answer = await fetch(`${serviceUrl}${req.url}`, { method: req.method, headers, body: body.length ? new Uint8Array(body) : undefined })
        const payload = Buffer.from(await answer.arrayBuffer())
        options.beforeReply?.(req)
        const out: Record<string, string> = {}
        for (const name of KEPT_ANSWER_HEADERS) {
          const value = answer.headers.get(name)
          if (value) out[name] = value
        }
        res.writeHead(answer.status, out)
        res.end(payload)
      } catch {
        res.destroy()
      }
    })
  })
  const port = await freePort()
  await new Promise<void>((done) => server.listen(port, '127.0.0.1', done))
  return {
    url: `http://127.0.0.1:${port}`,
    setAway(value) {
      away = value
      if (value) server.closeAllConnections()
    },
    refusedPaths: () => [...refused],
    close() {
      server.closeAllConnections()
      return new Promise<void>((done) => server.close(() => done()))
    },
  }
}
