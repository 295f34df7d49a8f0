// Carried in queued grades and answers, the sync metadata and the settings page.
export const APP_VERSION = '18.22.242'
