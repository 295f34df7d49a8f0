// Image viewer zoom rules.

export const MIN_ZOOM = 1
export const MAX_ZOOM = 5
export const WHEEL_STEP = 0.2
export const DOUBLE_CLICK_ZOOM = 2.5

// Wheel steps add up in binary fractions; keep the factor on whole percent.
function tidy(z: number): number {
  return Math.round(z * 100) / 100
}

/** Zoom after one wheel step: down (positive delta) zooms out. */
export function wheelZoom(zoom: number, deltaY: number): number {
  const next = deltaY > 0 ? zoom - WHEEL_STEP : zoom + WHEEL_STEP
  return tidy(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, next)))
}

/** Zoom after a double click: back to 1 when zoomed in, else a fixed close-up. */
export function doubleClickZoom(zoom: number): number {
  return zoom > MIN_ZOOM ? MIN_ZOOM : DOUBLE_CLICK_ZOOM
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`
}
