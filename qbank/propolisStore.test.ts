import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setClock } from '../app/clock'
import { setAppCache } from '../store/appCache'
import { query, run } from '../store/database'
import { batchUpsertPropolisRecords, getPropolisRecords } from '../store/mistakeRecords'
import { batchUpsertQuestions } from '../store/qbankQuestions'
import { TEST_NOW, fixClock, openTestDatabase, serviceQuestion, wipeTables } from '../store/qbankTestKit'
import { usePropolisStore } from './propolisStore'

const catalogue = [
  {
    id: 2,
    name: 'Entrance Bank',
    subjects: [
      { id: 5, name: 'Biology', chapters: [{ id: 10, name: 'Cells' }, { id: 11, name: 'Genetics' }] },
      { id: 4, name: 'Chemistry', chapters: [{ id: 20, name: 'Acids' }] },
    ],
  },
]

beforeAll(() => openTestDatabase('propolis'))
beforeEach(async () => {
  setActivePinia(createPinia())
  fixClock()
  await wipeTables()
})
afterAll(() => setClock(null))

async function storedRecord(question: number) {
  return (await query<Record<string, unknown>>('SELECT * FROM propolis_records WHERE question_server_id = ?', [question]))[0]
}

/** Questions of the given chapters with one service record each. */
async function seed(...rows: Array<[question: number, chapter: number]>): Promise<void> {
  for (const [question, chapter] of rows) await batchUpsertQuestions([serviceQuestion(question, { chapter_id: chapter, opt_e: null, correct_option: 'C', opt_c: '<b>42</b>' })], chapter)
  await batchUpsertPropolisRecords(rows.map(([question]) => ({ question_id: question, chosen_option: 'b', created_at: TEST_NOW - 3_600_000 })))
}

describe('ward records from the local database', () => {
  it('builds names from the catalogue, falls back without it, and renames later keeping the reflection', async () => {
    await seed([1, 10], [2, 99], [3, 0])
    const ward = usePropolisStore()
    ward.hydrateFromLocalDB(await getPropolisRecords(), [])
    const byId = (id: number) => ward.allRecords.find((r) => r.question_id === id)!

    expect(byId(1)).toMatchObject({
      chapter_name: 'Chapter 10',
      subject_id: 1,
      subject_name: 'General Subject',
      bank_id: 1,
      bank_name: 'QBank',
      chosen_option: 'b',
      chosen_option_text: 'B',
      correct_option: 'C',
      correct_option_text: '<b>42</b>',
      is_resolved: false,
      resolved_at: null,
      created_at: new Date(TEST_NOW - 3_600_000).toISOString(),
      question_html: '<p>Q1</p>',
    })
    expect(byId(1).opts?.map((o) => o.letter)).toEqual(['A', 'B', 'C', 'D'])
    expect(byId(3).chapter_name).toBe('General Chapter')

    await ward.saveReflection(1, { errorType: 'misread', trapAnalysis: 'units', correctionStrategy: 'underline units' })
    ward.hydrateFromLocalDB(await getPropolisRecords(), catalogue)
    expect(byId(1)).toMatchObject({
      chapter_name: 'Cells',
      subject_id: 5,
      subject_name: 'Biology',
      bank_id: 2,
      bank_name: 'Entrance Bank',
      error_type: 'misread',
      trap_analysis: 'units',
      correction_strategy: 'underline units',
    })
    expect(byId(2).chapter_name).toBe('Chapter 99')

    // A record that already has catalogue names is left alone.
    await batchUpsertPropolisRecords([{ question_id: 1, created_at: TEST_NOW }])
    ward.hydrateFromLocalDB(await getPropolisRecords(), [])
    expect(byId(1).bank_name).toBe('Entrance Bank')
  })

  it('an empty list changes nothing; loadRecordsFromSQLite reads the catalogue cache', async () => {
    const ward = usePropolisStore()
    ward.hydrateFromLocalDB([], catalogue)
    expect(ward.allRecords).toEqual([])

    await seed([1, 20])
    await setAppCache('qbank_cache', catalogue)
    await ward.loadRecordsFromSQLite()
    expect(ward.allRecords.map((r) => [r.question_id, r.subject_name, r.chapter_name])).toEqual([[1, 'Chemistry', 'Acids']])
  })
})

describe('ward records from the service', () => {
  it('overlays known records but keeps the texts, question and options the user already has', () => {
    const ward = usePropolisStore()
    ward.allRecords = [
      { question_id: 1, error_type: 'misread', trap_analysis: '', question_html: '<p>kept</p>', opts: [{ letter: 'A', text: 'a' }], is_resolved: false },
    ]
    ward.hydrateFromSync([
      { question_id: 1, error_type: 'concept_gap', trap_analysis: 'server trap', question_html: '<p>new</p>', opts: [], is_resolved: true },
      { question_id: 2, error_type: 'misread', text_html: '<p>two</p>' },
    ])
    expect(ward.allRecords).toEqual([
      { question_id: 1, error_type: 'misread', trap_analysis: 'server trap', question_html: '<p>kept</p>', opts: [{ letter: 'A', text: 'a' }], is_resolved: true },
      { question_id: 2, error_type: 'misread', text_html: '<p>two</p>' },
    ])
  })
})

describe('tabs and the ward tree', () => {
  it('groups the tab by bank, subject and chapter in id order; sterilizing moves a record to the archive', async () => {
    await setAppCache('qbank_cache', catalogue)
    await seed([1, 11], [2, 10], [3, 20], [4, 10])
    const ward = usePropolisStore()
    await ward.loadRecordsFromSQLite()

    const shape = () =>
      ward.wardTree.map((b) => [b.id, b.count, b.subjects.map((s) => [s.id, s.count, s.chapters.map((c) => [c.id, c.name, c.records.map((r) => r.question_id)])])])
    expect(ward.activeCount).toBe(4)
    expect(shape()).toEqual([[2, 4, [[4, 1, [[20, 'Acids', [3]]]], [5, 3, [[10, 'Cells', [2, 4]], [11, 'Genetics', [1]]]]]]])

    fixClock(TEST_NOW + 5000)
    await ward.sterilizeCell(3)
    expect(ward.activeCount).toBe(3)
    expect(ward.archivedRecords.map((r) => r.question_id)).toEqual([3])
    expect(ward.allRecords.find((r) => r.question_id === 3)?.resolved_at).toBe(new Date(TEST_NOW + 5000).toISOString())
    expect(await storedRecord(3)).toMatchObject({ is_resolved: 1, resolved_at: TEST_NOW + 5000, needs_sync: 1 })

    ward.switchTab('archive')
    expect(shape()).toEqual([[2, 1, [[4, 1, [[20, 'Acids', [3]]]]]]])
    ward.reset()
    expect([ward.allRecords, ward.activeTab]).toEqual([[], 'active'])
  })
})

describe('local edits', () => {
  it('saveReflection changes memory at once and marks the stored record for the next sync', async () => {
    await seed([1, 10])
    const ward = usePropolisStore()
    await ward.loadRecordsFromSQLite()
    await ward.saveReflection(1, { errorType: 'fell_for_trap', trapAnalysis: 'double negative', correctionStrategy: 'read twice' })
    expect(ward.allRecords[0]).toMatchObject({ error_type: 'fell_for_trap', trap_analysis: 'double negative', correction_strategy: 'read twice' })
    expect(await storedRecord(1)).toMatchObject({ error_type: 'fell_for_trap', trap_analysis: 'double negative', correction_strategy: 'read twice', needs_sync: 1 })
  })

  it('quarantineQuestion puts a new record first and stores it pending; a known question is not added twice', async () => {
    await seed([1, 10])
    await batchUpsertQuestions([serviceQuestion(7, { chapter_id: 10 })], 10)
    const ward = usePropolisStore()
    await ward.loadRecordsFromSQLite()

    await ward.quarantineQuestion({ question_id: 7, chosen_option: 'D', correct_option: 'A', chapter_id: 10 })
    await ward.quarantineQuestion({ question_id: 1, chosen_option: 'A' })
    expect(ward.allRecords.map((r) => r.question_id)).toEqual([7, 1])
    expect(ward.allRecords[0]).toMatchObject({ is_resolved: false, resolved_at: null, created_at: new Date(TEST_NOW).toISOString() })
    expect(await storedRecord(7)).toMatchObject({ chosen_option: 'D', correct_option: 'A', error_type: '', is_resolved: 0, needs_sync: 1, created_at: TEST_NOW })
    expect(await storedRecord(1)).toMatchObject({ chosen_option: 'b', needs_sync: 0 })
  })

  it('database failures are only logged; memory keeps the change', async () => {
    await seed([1, 10])
    const ward = usePropolisStore()
    await ward.loadRecordsFromSQLite()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await run("CREATE TRIGGER ward_write_fails BEFORE UPDATE ON propolis_records BEGIN SELECT RAISE(ABORT, 'disk full'); END")
    try {
      await ward.sterilizeCell(1)
      await ward.saveReflection(1, { errorType: 'misread', trapAnalysis: '', correctionStrategy: '' })
    } finally {
      await run('DROP TRIGGER ward_write_fails')
    }
    expect(ward.allRecords[0]).toMatchObject({ is_resolved: true, error_type: 'misread' })
    expect(await storedRecord(1)).toMatchObject({ is_resolved: 0, error_type: '', needs_sync: 0 })
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[PropolisStore] sterilizeCell failed:', '[PropolisStore] saveReflection failed:'])
    warn.mockRestore()
  })
})
