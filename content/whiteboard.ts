// Scratch pad rules: panel geometry, strokes and the eraser.

export interface Geometry {
  left: number
  top: number
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

export interface Stroke {
  points: Point[]
  color: string
  width: number
}

export type ResizeEdge = 'n' | 'e' | 's' | 'w' | 'ne' | 'nw' | 'se' | 'sw'

export const RESIZE_EDGES: readonly ResizeEdge[] = ['n', 'e', 's', 'w', 'ne', 'nw', 'se', 'sw']
export const MIN_WIDTH = 280
export const MIN_HEIGHT = 200
export const ERASE_RADIUS = 15

export const PEN_COLORS = [
  { name: 'Amber', value: '#FFC107' },
  { name: 'Red', value: '#FF5252' },
  { name: 'Blue', value: '#448AFF' },
  { name: 'Green', value: '#69F0AE' },
  { name: 'White', value: '#FFFFFF' },
] as const

export const PEN_SIZES = [
  { label: 'S', width: 2 },
  { label: 'M', width: 5 },
  { label: 'L', width: 10 },
] as const

export function initialGeometry(windowWidth: number): Geometry {
  return { left: windowWidth - 450, top: 150, width: 400, height: 300 }
}

/** Geometry after dragging `edge` by (dx, dy) from `start`. */
export function resizeGeometry(start: Geometry, edge: ResizeEdge, dx: number, dy: number): Geometry {
  const next = { ...start }
  if (edge.includes('e')) next.width = Math.max(MIN_WIDTH, start.width + dx)
  if (edge.includes('s')) next.height = Math.max(MIN_HEIGHT, start.height + dy)
  if (edge.includes('w')) {
    const w = Math.max(MIN_WIDTH, start.width - dx)
    // At the minimum the edge stops; moving left would slide the whole panel.
    if (w > MIN_WIDTH) {
      next.width = w
      next.left = start.left + dx
    }
  }
  if (edge.includes('n')) {
    const h = Math.max(MIN_HEIGHT, start.height - dy)
    if (h > MIN_HEIGHT) {
      next.height = h
      next.top = start.top + dy
    }
  }
  return next
}

/** Distance from p to the segment a–b (to a itself when the segment has no length). */
export function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x
  const dy = b.y - a.y
  const len2 = dx * dx + dy * dy
  if (len2 === 0) return Math.hypot(p.x - a.x, p.y - a.y)
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2))
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy))
}

export function strokeNear(stroke: Stroke, p: Point, radius = ERASE_RADIUS): boolean {
  for (let i = 1; i < stroke.points.length; i++) {
    if (distanceToSegment(p, stroke.points[i - 1], stroke.points[i]) <= radius) return true
  }
  return false
}

/** Remove, newest first, every stroke passing within the eraser radius of p. Returns how many went. */
export function eraseAt(strokes: Stroke[], p: Point): number {
  let removed = 0
  for (let i = strokes.length - 1; i >= 0; i--) {
    if (strokeNear(strokes[i], p)) {
      strokes.splice(i, 1)
      removed++
    }
  }
  return removed
}

export interface DrawingContext {
  clearRect(x: number, y: number, w: number, h: number): void
  beginPath(): void
  moveTo(x: number, y: number): void
  lineTo(x: number, y: number): void
  stroke(): void
  strokeStyle: string | CanvasGradient | CanvasPattern
  lineWidth: number
}

export function drawSegment(ctx: DrawingContext, from: Point, to: Point, color: string, width: number): void {
  ctx.strokeStyle = color
  ctx.lineWidth = width
  ctx.beginPath()
  ctx.moveTo(from.x, from.y)
  ctx.lineTo(to.x, to.y)
  ctx.stroke()
}

/** Clear and draw every stroke of two or more points as one path. */
export function redraw(ctx: DrawingContext, strokes: readonly Stroke[], width: number, height: number): void {
  ctx.clearRect(0, 0, width, height)
  for (const s of strokes) {
    if (s.points.length < 2) continue
    ctx.strokeStyle = s.color
    ctx.lineWidth = s.width
    ctx.beginPath()
    ctx.moveTo(s.points[0].x, s.points[0].y)
    for (let i = 1; i < s.points.length; i++) ctx.lineTo(s.points[i].x, s.points[i].y)
    ctx.stroke()
  }
}
