import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import WhiteboardPanel from './WhiteboardPanel.vue'
import { distanceToSegment, eraseAt, initialGeometry, resizeGeometry, type Geometry, type ResizeEdge, type Stroke } from './whiteboard'

const START: Geometry = { left: 500, top: 150, width: 400, height: 300 }

describe('resizeGeometry', () => {
  it.each<[string, ResizeEdge, number, number, Partial<Geometry>]>([
    ['east grows', 'e', 50, 0, { width: 450 }],
    ['east stops at the minimum', 'e', -300, 0, { width: 280 }],
    ['south stops at the minimum', 's', 0, -200, { height: 200 }],
    ['west outward moves the edge', 'w', -60, 0, { width: 460, left: 440 }],
    ['west inward within range', 'w', 100, 0, { width: 300, left: 600 }],
    ['west inward past the minimum changes nothing', 'w', 200, 0, {}],
    ['north upward moves the edge', 'n', 0, -40, { height: 340, top: 110 }],
    ['north downward past the minimum changes nothing', 'n', 0, 150, {}],
    ['south-east corner', 'se', 20, 30, { width: 420, height: 330 }],
    ['north-west corner', 'nw', -10, -10, { width: 410, left: 490, height: 310, top: 140 }],
  ])('%s', (_name, edge, dx, dy, change) => {
    expect(resizeGeometry(START, edge, dx, dy)).toEqual({ ...START, ...change })
  })

  it('starts 450 px from the right edge', () => {
    expect(initialGeometry(1280)).toEqual({ left: 830, top: 150, width: 400, height: 300 })
  })
})

describe('eraser', () => {
  const line = (ax: number, ay: number, bx: number, by: number): Stroke => ({
    points: [{ x: ax, y: ay }, { x: bx, y: by }],
    color: '#FFC107',
    width: 2,
  })

  it.each([
    ['on the segment', { x: 50, y: 0 }, 0],
    ['beside the segment', { x: 50, y: 12 }, 12],
    ['past the end, measured to the end point', { x: 109, y: 12 }, 15],
  ])('distance %s', (_name, p, d) => {
    expect(distanceToSegment(p, { x: 0, y: 0 }, { x: 100, y: 0 })).toBeCloseTo(d)
  })

  it('a zero-length segment measures to its point', () => {
    expect(distanceToSegment({ x: 3, y: 4 }, { x: 0, y: 0 }, { x: 0, y: 0 })).toBe(5)
  })

  it('one press removes every stroke within 15 px and keeps the rest in order', () => {
    const strokes = [line(0, 0, 100, 0), line(50, -100, 50, 100), line(0, 200, 100, 200), line(0, 10, 100, 10), line(0, 16, 100, 16)]
    const keep = [strokes[2], strokes[4]]
    expect(eraseAt(strokes, { x: 50, y: 0 })).toBe(3)
    expect(strokes).toEqual(keep)
  })
})

// A canvas context that records what was drawn.
function fakeContext() {
  const calls: string[] = []
  const ctx = {
    lineCap: '',
    lineJoin: '',
    strokeStyle: '',
    lineWidth: 0,
    clearRect: () => calls.push('clear'),
    beginPath: () => calls.push('begin'),
    moveTo: (x: number, y: number) => calls.push(`move ${x},${y}`),
    lineTo: (x: number, y: number) => calls.push(`line ${x},${y}`),
    stroke: () => calls.push('stroke'),
  }
  return { ctx, calls }
}

describe('WhiteboardPanel', () => {
  let wrapper: VueWrapper | null = null
  let drawn: ReturnType<typeof fakeContext>

  beforeEach(() => {
    drawn = fakeContext()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(drawn.ctx as unknown as CanvasRenderingContext2D)
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.restoreAllMocks()
  })

  const mountPanel = async (visible = true) => {
    wrapper = mount(WhiteboardPanel, { props: { visible }, attachTo: document.body })
    await nextTick()
    return wrapper
  }

  const drag = async (w: VueWrapper, points: Array<[number, number]>) => {
    const canvas = w.find('canvas')
    await canvas.trigger('mousedown', { clientX: points[0][0], clientY: points[0][1] })
    for (const [x, y] of points.slice(1)) await canvas.trigger('mousemove', { clientX: x, clientY: y })
    await canvas.trigger('mouseup')
  }

  it('shows its title and tools with their texts', async () => {
    const w = await mountPanel()
    expect(w.find('.wb-title').text()).toBe('Scratch Pad')
    expect(w.find('[title="Clear (C)"]').exists()).toBe(true)
    expect(w.find('[title="Close (W)"]').exists()).toBe(true)
    expect(w.findAll('.wb-color').map((b) => b.attributes('title'))).toEqual(['Amber', 'Red', 'Blue', 'Green', 'White'])
    expect(w.findAll('.wb-size').map((b) => b.text())).toEqual(['S', 'M', 'L'])
    expect(w.find('.wb-eraser').text()).toBe('Eraser')
    await w.find('[title="Close (W)"]').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('choosing a colour or size turns the eraser off; the active size is not highlighted while erasing', async () => {
    const w = await mountPanel()
    const eraser = w.find('.wb-eraser')
    await eraser.trigger('click')
    expect(eraser.classes()).toContain('active')
    expect(w.findAll('.wb-size.active')).toHaveLength(0)
    await w.findAll('.wb-color')[2].trigger('click')
    expect(eraser.classes()).not.toContain('active')
    expect(w.findAll('.wb-color')[2].classes()).toContain('active')
    await eraser.trigger('click')
    await w.findAll('.wb-size')[2].trigger('click')
    expect(eraser.classes()).not.toContain('active')
    expect(w.findAll('.wb-size')[2].classes()).toContain('active')
  })

  it('draws segments, never draws a one-point stroke, and keeps the drawing across hide and show', async () => {
    const w = await mountPanel()
    await drag(w, [[10, 10]]) // a single click
    await drag(w, [[10, 10], [40, 10], [40, 40]])
    expect(drawn.calls.filter((c) => c === 'stroke')).toHaveLength(2)

    await w.setProps({ visible: false })
    await w.setProps({ visible: true })
    await nextTick()
    const redraw = drawn.calls.slice(drawn.calls.lastIndexOf('clear'))
    expect(redraw).toEqual(['clear', 'begin', 'move 10,10', 'line 40,10', 'line 40,40', 'stroke'])
  })

  it('the eraser removes a stroke it passes near, and clear empties the drawing', async () => {
    const w = await mountPanel()
    await drag(w, [[0, 0], [100, 0]])
    await drag(w, [[0, 100], [100, 100]])
    await w.find('.wb-eraser').trigger('click')
    await drag(w, [[50, 10]])
    let redraw = drawn.calls.slice(drawn.calls.lastIndexOf('clear'))
    expect(redraw).toEqual(['clear', 'begin', 'move 0,100', 'line 100,100', 'stroke'])

    await w.find('[title="Clear (C)"]').trigger('click')
    redraw = drawn.calls.slice(drawn.calls.lastIndexOf('clear'))
    expect(redraw).toEqual(['clear'])
  })

  it('moves with the header and resizes from the west edge', async () => {
    const w = await mountPanel()
    const panel = w.find('.wb-panel').element as HTMLElement
    const left0 = Number.parseFloat(panel.style.left)
    await w.find('.wb-header').trigger('mousedown', { clientX: left0 + 20, clientY: 160 })
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 120, clientY: 60 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    await nextTick()
    expect([panel.style.left, panel.style.top]).toEqual(['100px', '50px'])

    await w.find('.wb-handle-w').trigger('mousedown', { clientX: 100, clientY: 200 })
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 400, clientY: 200 }))
    await nextTick()
    expect([panel.style.left, panel.style.width]).toEqual(['100px', '400px'])
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 50, clientY: 200 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    await nextTick()
    expect([panel.style.left, panel.style.width]).toEqual(['50px', '450px'])
    // Released: further moves do nothing.
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0, clientY: 0 }))
    await nextTick()
    expect(panel.style.left).toBe('50px')
  })
})
