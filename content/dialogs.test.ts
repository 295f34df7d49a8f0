import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import VespinLightbox from './VespinLightbox.vue'
import VespinModal from './VespinModal.vue'
import { doubleClickZoom, wheelZoom, zoomLabel } from './lightbox'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const q = <T extends Element = HTMLElement>(sel: string): T | null => document.body.querySelector<T>(sel)

describe('lightbox zoom rules', () => {
  it('five wheel steps up from 1 reach 200 %; down at 1 stays 1; never above 5', () => {
    let z = 1
    for (let i = 0; i < 5; i++) z = wheelZoom(z, -100)
    expect([z, zoomLabel(z)]).toEqual([2, '200%'])
    expect(wheelZoom(1, 100)).toBe(1)
    expect(wheelZoom(5, -100)).toBe(5)
    expect(wheelZoom(2, 3)).toBe(1.8)
  })

  it('double click toggles between 1 and 2.5', () => {
    expect(doubleClickZoom(1)).toBe(2.5)
    expect(doubleClickZoom(1.2)).toBe(1)
  })
})

describe('VespinLightbox', () => {
  const open = async () => {
    wrapper = mount(VespinLightbox, { props: { visible: true, src: 'https://media.example.org/a.png' }, attachTo: document.body })
    await nextTick()
    return wrapper
  }
  const img = () => q<HTMLImageElement>('.lb-image') as HTMLImageElement
  const fire = async (el: Element, ev: Event) => {
    el.dispatchEvent(ev)
    await nextTick()
  }

  it('zooms with the wheel and double click, pans when zoomed, and resets when hidden', async () => {
    const w = await open()
    expect(img().getAttribute('src')).toBe('https://media.example.org/a.png')
    expect(q('.lb-zoom')?.textContent).toBe('100%')
    expect(q('.lb-close')?.getAttribute('title')).toBe('Close')

    // Not zoomed: a press does not pan.
    await fire(img(), new MouseEvent('mousedown', { clientX: 10, clientY: 10, bubbles: true }))
    await fire(window as unknown as Element, new MouseEvent('mousemove', { clientX: 60, clientY: 60 }))
    expect(img().style.transform).toBe('translate(0px, 0px) scale(1)')

    await fire(img(), new MouseEvent('dblclick', { bubbles: true }))
    expect(q('.lb-zoom')?.textContent).toBe('250%')
    await fire(img(), new MouseEvent('mousedown', { clientX: 10, clientY: 10, bubbles: true }))
    await fire(window as unknown as Element, new MouseEvent('mousemove', { clientX: 40, clientY: 25 }))
    await fire(window as unknown as Element, new MouseEvent('mouseup'))
    expect(img().style.transform).toBe('translate(30px, 15px) scale(2.5)')
    expect(img().style.cursor).toBe('grab')

    const wheel = new WheelEvent('wheel', { deltaY: 100, bubbles: true, cancelable: true })
    await fire(img(), wheel)
    expect(wheel.defaultPrevented).toBe(true)
    expect(q('.lb-zoom')?.textContent).toBe('230%')

    await w.setProps({ visible: false })
    await w.setProps({ visible: true })
    await nextTick()
    expect(img().style.transform).toBe('translate(0px, 0px) scale(1)')
    expect(img().style.cursor).toBe('zoom-in')
  })

  it('closes on the surround and the close button, not on the image', async () => {
    const w = await open()
    await fire(img(), new MouseEvent('click', { bubbles: true }))
    expect(w.emitted('close')).toBeUndefined()
    await fire(q('.lb-overlay') as HTMLElement, new MouseEvent('click', { bubbles: true }))
    await fire(q('.lb-close') as HTMLElement, new MouseEvent('click', { bubbles: true }))
    expect(w.emitted('close')).toHaveLength(2)
  })
})

describe('VespinModal', () => {
  const open = async (closable: boolean) => {
    wrapper = mount(VespinModal, {
      props: { modelValue: true, title: 'Reset chapter', size: 'lg', closable },
      slots: { default: '<p class="body-text">Sure?</p>', footer: '<button class="ok">OK</button>' },
      attachTo: document.body,
    })
    await nextTick()
    return wrapper
  }

  const closeAllWays = async () => {
    ;(q('.vm-close') as HTMLElement).click()
    ;(q('.vm-overlay') as HTMLElement).click()
    ;(q('.vm-frame') as HTMLElement).click()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
  }

  it('shows title, body, footer and size class', async () => {
    await open(true)
    expect(q('.vm-title')?.textContent).toBe('Reset chapter')
    expect(q('.vm-close')?.getAttribute('title')).toBe('Close')
    expect(q('.vm-frame')?.classList.contains('modal-lg')).toBe(true)
    expect(q('.body-text')?.textContent).toBe('Sure?')
    expect(q('.vm-footer .ok')).not.toBeNull()
  })

  it('a closable dialog closes by button, surround and Escape, not by a click inside', async () => {
    const w = await open(true)
    await closeAllWays()
    expect(w.emitted('update:modelValue')).toEqual([[false], [false], [false]])
  })

  it('a non-closable dialog ignores every way of closing', async () => {
    const w = await open(false)
    await closeAllWays()
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })

  it('Escape does nothing while closed or after the frame is gone', async () => {
    const w = await open(true)
    await w.setProps({ modelValue: false })
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    w.unmount()
    wrapper = null
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(w.emitted('update:modelValue')).toBeUndefined()
  })

  it('the header slot replaces the title; no title and no header means no header bar', async () => {
    wrapper = mount(VespinModal, {
      props: { modelValue: true },
      slots: { header: '<strong class="custom">Custom</strong>' },
      attachTo: document.body,
    })
    await nextTick()
    expect(q('.vm-header .custom')).not.toBeNull()
    expect(q('.vm-title')).toBeNull()
    wrapper.unmount()
    wrapper = mount(VespinModal, { props: { modelValue: true }, attachTo: document.body })
    await nextTick()
    expect(q('.vm-header')).toBeNull()
  })
})
