// The short chime played when a pomodoro phase ends. Playback may be refused (no audio device,
// autoplay rules); the timer goes on either way.
import alertClipUrl from './assets/pomodoro-alert.wav'

export const ALERT_VOLUME = 0.5

export function playAlertSound(): void {
  try {
    const audio = new Audio(alertClipUrl)
    audio.volume = ALERT_VOLUME
    const playing: Promise<void> | undefined = audio.play()
    playing?.catch(() => {})
  } catch {
    // Ignored: a missing sound must not stop the phase change.
  }
}
