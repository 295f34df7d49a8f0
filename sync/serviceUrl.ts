import { getAppConfig } from '../app/host/appConfig'

// Base URL from configuration followed by the endpoint path.
export function serviceUrl(path: string, baseUrl?: string): string {
  const base = (baseUrl ?? getAppConfig().service_base_url).replace(/\/+$/, '')
  return base + path
}
