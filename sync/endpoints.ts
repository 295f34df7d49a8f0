// Every study-service path the page uses. Builders encode their parameters so an
// id taken from stored data can never change which endpoint is called.

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'
export type Id = string | number

const seg = (value: Id): string => encodeURIComponent(String(value))
const q = (params: Record<string, Id>): string => new URLSearchParams(Object.entries(params).map(([k, v]) => [k, String(v)])).toString()

export const endpoints = {
  login: '/api/mobile/login/',

  syncDelta: '/api/mobile/sync/delta/',
  studySync: '/api/mobile/study/sync/',
  qbankSync: '/api/mobile/qbank/sync/',
  cardAction: '/api/mobile/study/card/action/',
  deckOptions: (deck: Id) => `/api/mobile/deck/${seg(deck)}/options/`,
  studyFetch: (deck: Id) => `/api/mobile/study/fetch/${seg(deck)}/`,
  qbankFetch: (chapter: Id) => `/api/mobile/qbank/fetch/${seg(chapter)}/`,
  qbankRestart: (chapter: Id) => `/api/mobile/qbank/restart/${seg(chapter)}/`,

  dashboard: (ms: number) => `/api/mobile/dashboard/?_t=${ms}`,
  decks: '/api/mobile/decks/',
  deckStats: (deck: Id) => `/api/mobile/deck/${seg(deck)}/stats/`,
  deckReset: (deck: Id) => `/api/mobile/deck/${seg(deck)}/reset/`,
  toggleDeckSuspension: '/api/user/decks/toggle-suspension/',
  toggleQbankSuspension: '/api/user/qbanks/toggle-suspension/',
  toggleSubjectSuspension: '/api/user/subjects/toggle-suspension/',
  toggleChapterSuspension: '/api/user/chapters/toggle-suspension/',

  cramSession: (deck: Id, filter: string) => `/api/mobile/cram-session/?${q({ deck_id: deck, filter })}`,
  cramSessionSave: '/api/mobile/cram-session/save/',
  cramSessionDelete: '/api/mobile/cram-session/delete/',
  bugReport: '/api/mobile/bug-report/',

  qbank: (ms?: number) => (ms === undefined ? '/api/mobile/qbank/' : `/api/mobile/qbank/?_t=${ms}`),
  qbankGoals: '/api/mobile/qbank/goals/',
  qbankGraveyard: (chapter: Id) => `/api/mobile/qbank/graveyard/${seg(chapter)}/`,
  addMistakeToPulse: (question: Id) => `/api/mobile/qbank/add-mistake-to-pulse/${seg(question)}/`,
  batchAddToPulse: '/api/mobile/qbank/batch-add-to-pulse/',
  sessionAutopsy: (session: Id) => `/api/mobile/qbank/session/${seg(session)}/autopsy/`,
  mockCreate: '/api/mobile/mock/create/',
  mockSubmit: '/api/mobile/mock/submit/',
  qbankHistory: (mode: string, page: number) => `/api/mobile/qbank/history/?${q({ mode, page })}`,

  adminCard: (card: Id) => `/api/mobile/admin/card/${seg(card)}/`,
  adminCardsInject: '/api/mobile/admin/cards/inject/',
  adminQuestion: (question: Id) => `/api/mobile/admin/question/${seg(question)}/`,
  adminQuestionsInject: '/api/mobile/admin/questions/inject/',
  adminMediaUpload: '/api/mobile/admin/media/upload/',
  adminDisputes: '/api/mobile/admin/disputes/',
  adminDisputeResolve: (dispute: Id) => `/api/mobile/admin/dispute/${seg(dispute)}/resolve/`,

  analyticsPulse: '/api/mobile/analytics/pulse/',
  analyticsQbank: '/api/mobile/analytics/qbank/',
  leaderboard: '/api/mobile/leaderboard/',
  friends: '/api/mobile/friends/',
  friendsRequest: '/api/mobile/friends/request/',
  friendsRespond: '/api/mobile/friends/respond/',
  friendsRemove: (friend: Id) => `/api/mobile/friends/remove/${seg(friend)}/`,
  wrapped: (season?: Id) => (season === undefined ? '/api/mobile/wrapped/' : `/api/mobile/wrapped/?${q({ season_id: season })}`),
  seasonLeaderboard: (season: Id) => `/api/mobile/seasons/${seg(season)}/leaderboard/`,
  wrappedSeen: (season: Id) => `/api/mobile/wrapped/seen/${seg(season)}/`,
  settingsUpdate: '/api/mobile/settings/update/',
  settingsPassword: '/api/mobile/settings/password/',
} as const

export type EndpointName = keyof typeof endpoints

// Method of each endpoint as the service expects it; admin card and question
// paths take several methods and list all of them.
export const endpointMethods: Record<EndpointName, readonly HttpMethod[]> = {
  login: ['POST'],
  syncDelta: ['POST'],
  studySync: ['POST'],
  qbankSync: ['POST'],
  cardAction: ['POST'],
  deckOptions: ['POST'],
  studyFetch: ['GET'],
  qbankFetch: ['GET'],
  qbankRestart: ['POST'],
  dashboard: ['GET'],
  decks: ['GET'],
  deckStats: ['GET'],
  deckReset: ['POST'],
  toggleDeckSuspension: ['POST'],
  toggleQbankSuspension: ['POST'],
  toggleSubjectSuspension: ['POST'],
  toggleChapterSuspension: ['POST'],
  cramSession: ['GET'],
  cramSessionSave: ['POST'],
  cramSessionDelete: ['POST'],
  bugReport: ['POST'],
  qbank: ['GET'],
  qbankGoals: ['POST'],
  qbankGraveyard: ['GET'],
  addMistakeToPulse: ['POST'],
  batchAddToPulse: ['POST'],
  sessionAutopsy: ['GET'],
  mockCreate: ['POST'],
  mockSubmit: ['POST'],
  qbankHistory: ['GET'],
  adminCard: ['GET', 'PUT', 'DELETE'],
  adminCardsInject: ['POST'],
  adminQuestion: ['GET', 'PUT'],
  adminQuestionsInject: ['POST'],
  adminMediaUpload: ['POST'],
  adminDisputes: ['GET'],
  adminDisputeResolve: ['POST'],
  analyticsPulse: ['GET'],
  analyticsQbank: ['GET'],
  leaderboard: ['GET'],
  friends: ['GET'],
  friendsRequest: ['POST'],
  friendsRespond: ['POST'],
  friendsRemove: ['POST'],
  wrapped: ['GET'],
  seasonLeaderboard: ['GET'],
  wrappedSeen: ['PATCH'],
  settingsUpdate: ['POST'],
  settingsPassword: ['POST'],
}
