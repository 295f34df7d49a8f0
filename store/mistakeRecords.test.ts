import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setClock } from '../app/clock'
import { query } from './database'
import {
  batchUpsertPropolisRecords,
  getPropolisRecords,
  markPropolisSynced,
  savePropolisReflection,
  sterilizePropolisCell,
} from './mistakeRecords'
import { batchUpsertQuestions } from './qbankQuestions'
import type { PropolisRecordRow } from './qbankTypes'
import { TEST_NOW, fixClock, openTestDatabase, serviceQuestion, wipeTables } from './qbankTestKit'

beforeAll(() => openTestDatabase('mistakes'))
beforeEach(async () => {
  fixClock()
  await wipeTables()
})
afterAll(() => setClock(null))

async function record(question: number): Promise<PropolisRecordRow> {
  return (await query<PropolisRecordRow>('SELECT * FROM propolis_records WHERE question_server_id = ?', [question]))[0]
}

describe('mistake records', () => {
  it('stores service records with their defaults and joins them with stored questions only', async () => {
    await batchUpsertQuestions([serviceQuestion(1, { chapter_id: 10, text_html: 'Why?', opt_e: 'E', correct_option: 'B' })], 10)
    await batchUpsertPropolisRecords([
      { question_id: 1, error_type: 'concept', chosen_option: 'A', correct_option: 'B', created_at: '2026-03-01T00:00:00Z', is_resolved: true, resolved_at: '2026-03-02T00:00:00Z' },
      { question_id: 2 },
    ])
    expect(await record(2)).toMatchObject({ error_type: '', trap_analysis: '', correction_strategy: '', chosen_option: null, correct_option: null, is_resolved: 0, needs_sync: 0, created_at: TEST_NOW, resolved_at: null })
    const joined = await getPropolisRecords()
    expect(joined).toHaveLength(1)
    expect(joined[0]).toMatchObject({
      question_server_id: 1,
      error_type: 'concept',
      is_resolved: 1,
      created_at: Date.parse('2026-03-01T00:00:00Z'),
      resolved_at: Date.parse('2026-03-02T00:00:00Z'),
      chapter_id: 10,
      question_html: 'Why?',
      opt_e: 'E',
      correct_option: 'B',
      q_correct_option: 'B',
    })
  })

  it('a locally changed record keeps its fields against the service until it is marked synced', async () => {
    await batchUpsertPropolisRecords([{ question_id: 1, error_type: 'old', created_at: 1000 }, { question_id: 2, error_type: 'old' }])
    await savePropolisReflection(1, 'silly', 'misread units', 'underline units')
    fixClock(TEST_NOW + 50)
    await sterilizePropolisCell(1)
    expect(await record(1)).toMatchObject({ error_type: 'silly', is_resolved: 1, resolved_at: TEST_NOW + 50, needs_sync: 1 })

    const incoming = (id: number) => ({ question_id: id, error_type: 'server', trap_analysis: 't', is_resolved: false, created_at: 2000 })
    await batchUpsertPropolisRecords([incoming(1), incoming(2)])
    expect(await record(1)).toMatchObject({ error_type: 'silly', trap_analysis: 'misread units', correction_strategy: 'underline units', is_resolved: 1, needs_sync: 1, created_at: 2000 })
    expect(await record(2)).toMatchObject({ error_type: 'server', trap_analysis: 't', needs_sync: 0, created_at: 2000 })

    await markPropolisSynced([1])
    await markPropolisSynced([])
    await batchUpsertPropolisRecords([incoming(1)])
    expect(await record(1)).toMatchObject({ error_type: 'server', is_resolved: 0, resolved_at: null, needs_sync: 0 })
  })

  it('reflection changes only an existing record', async () => {
    await savePropolisReflection(99, 'a', 'b', 'c')
    expect(await record(99)).toBeUndefined()
  })
})
