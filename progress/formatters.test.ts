import { describe, expect, it } from 'vitest'
import { formatDuration, formatInterval, formatNumber, isNewerVersion } from './formatters'

const MIN = 60_000
const DAY = 1440 * MIN

describe('formatDuration', () => {
  it.each([
    [0, '0s'],
    [59, '59s'],
    [60, '1m'],
    [65, '1m 5s'],
    [3599, '59m 59s'],
    [3600, '1h'],
    [3660, '1h 1m'],
    [3659, '1h'],
    [7325, '2h 2m'],
  ])('%i s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text)
  })
})

describe('formatInterval', () => {
  const ref = Date.UTC(2026, 11, 15, 9)
  it.each([
    [30_000, '1m'],
    [-5 * MIN, '1m'],
    [59 * MIN, '59m'],
    [90 * MIN, '1h'],
    [1439 * MIN, '23h'],
    [DAY, '1d'],
    [29 * DAY, '29d'],
    [45 * DAY, '1.5mo'],
    [364 * DAY, '12.0mo'],
    [400 * DAY, '1.1y'],
  ])('%i ms ahead → %s', (ahead, text) => {
    expect(formatInterval(ref + ahead, ref)).toBe(text)
  })
})

describe('formatNumber', () => {
  it('groups digits the way the locale does', () => {
    expect(formatNumber(1234567)).toBe((1234567).toLocaleString())
    expect(formatNumber(12)).toBe('12')
  })
})

describe('isNewerVersion', () => {
  it.each([
    ['v18.22.10', '18.22.242', false],
    ['18.23', '18.22.242', true],
    ['18.22.242', '18.22.242', false],
    [' V18.22.243 ', 'v18.22.242', true],
    ['18.22.242.1', '18.22.242', true],
    ['18.22', '18.22.0', false],
    ['19.x', '18.99', true],
    ['18.x.5', '18.0.4', true],
    ['', '18.22.242', false],
    ['18.22.242', '', false],
    ['v', '1.0', false],
    ['2.0', '10.0', false],
  ])('%j newer than %j: %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer)
  })
})
