import { expect, test } from 'vitest'
import { round8, roundHalfUp, utcDaysBetween } from './math.ts'

test.each([
  [5.5, 6],
  [2.5, 3],
  [-2.5, -2],
  [1.005 * 100, 101], // 100.49999999999999 in binary
  [2.4999, 2],
])('roundHalfUp(%s) = %s', (x, want) => {
  expect(roundHalfUp(x)).toBe(want)
})

test.each([
  [0.123456785, 0.12345679],
  [1.000000005, 1.00000001],
  [-4.771630695, -4.77163069],
  [36500, 36500],
])('round8(%s) = %s', (x, want) => {
  expect(round8(x)).toBe(want)
})

test('UTC day gaps ignore the hour', () => {
  expect(utcDaysBetween(Date.UTC(2026, 0, 1, 0, 0), Date.UTC(2026, 0, 1, 23, 59, 59, 999))).toBe(0)
  expect(utcDaysBetween(Date.UTC(2026, 0, 1, 23, 59), Date.UTC(2026, 0, 2, 0, 1))).toBe(1)
  expect(utcDaysBetween(Date.UTC(2026, 0, 3, 1), Date.UTC(2026, 0, 1, 23))).toBe(-2)
})
