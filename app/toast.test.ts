import { afterEach, describe, expect, it, vi } from 'vitest'
import { createToast } from './toast'

describe('toast', () => {
  afterEach(() => vi.restoreAllMocks())

  it.each([
    { kind: undefined, title: 'Notice', channel: 'log' },
    { kind: 'info', title: 'Notice', channel: 'log' },
    { kind: 'warning', title: 'Notice', channel: 'log' },
    { kind: 'success', title: 'Success', channel: 'log' },
    { kind: 'error', title: 'Error', channel: 'error' },
  ] as const)('kind $kind shows "$title" and logs as $channel', ({ kind, title, channel }) => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const show = vi.fn()
    createToast(show)('Deck saved', kind)
    expect(show).toHaveBeenCalledWith(title, 'Deck saved')
    expect(channel === 'error' ? error : log).toHaveBeenCalledWith('[Toast] Deck saved')
    expect(channel === 'error' ? log : error).not.toHaveBeenCalled()
  })
})
