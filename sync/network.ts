// Whether the web view reports a network connection.
export function isOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false
}
