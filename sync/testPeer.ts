// A stand-in for faults of the remote peer that the local service never makes
// (server tracebacks, odd bodies). Used by tests only.
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'

export interface SeenRequest {
  method: string
  url: string
  headers: IncomingHttpHeaders
  body: Buffer
}

export interface PeerAnswer {
  status: number
  headers?: Record<string, string>
  body?: string | Buffer
  // Send the body in pieces, waiting for the test to release the rest.
  hold?: Promise<void>
}

export interface TestPeer {
  url: string
  seen: SeenRequest[]
  close(): Promise<void>
}

export async function startTestPeer(
  answer: (request: SeenRequest) => PeerAnswer | Promise<PeerAnswer>,
  host = '127.0.0.1',
): Promise<TestPeer> {
  const seen: SeenRequest[] = []
  const server: Server = createServer((req, res) => {
    const parts: Buffer[] = []
    req.on('data', (part: Buffer) => parts.push(part))
    req.on('end', async () => {
      const request: SeenRequest = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(parts) }
      seen.push(request)
      const reply = await answer(request)
      res.writeHead(reply.status, reply.headers ?? {})
      const body = reply.body === undefined ? Buffer.alloc(0) : Buffer.from(reply.body)
      if (reply.hold) {
        const half = Math.floor(body.length / 2)
        res.write(body.subarray(0, half))
        await reply.hold
        res.end(body.subarray(half))
      } else {
        res.end(body)
      }
    })
  })
  await new Promise<void>((resolve) => server.listen(0, host, resolve))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://${host}:${port}`,
    seen,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
