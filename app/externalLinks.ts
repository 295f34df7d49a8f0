// Pages of the study service's web site open in the system browser, never inside the window.
import { invoke } from './host/invoke'
import { serviceUrl } from '../sync/serviceUrl'

export async function openExternalUrl(url: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_url', { url })
  } catch (err) {
    console.error('Failed to open external URL:', err)
  }
}

/** Opens a path of the study service's web site, e.g. "/signup/". */
export async function openServicePage(path: string): Promise<void> {
  let url: string
  try {
    url = serviceUrl(path)
  } catch (err) {
    console.error('Failed to open external URL:', err)
    return
  }
  await openExternalUrl(url)
}
