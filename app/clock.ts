// One source of "now" so tests can move time without touching the wall clock.
let source: () => number = () => Date.now()

export function now(): number {
  return source()
}

export function setClock(fn: (() => number) | null): void {
  source = fn ?? (() => Date.now())
}
