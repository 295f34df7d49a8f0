// Question-bank store throughput through the real SQL bridge.
// Run: npx vitest bench --run bench/qbank_store.bench.ts
// (needs the bridge from build/, or DOZUZO_BUILD_DIR=<dir>; the test global setup starts it)
import { beforeAll, bench, describe } from 'vitest'
import { openDatabaseForTest, run } from '../store/database'
import { batchUpsertQuestions } from '../store/qbankQuestions'
import { getRealQBankCounts, type CatalogueBank } from '../store/qbankCounts'
import type { ServiceQuestion } from '../store/qbankTypes'

const QUESTIONS = 20_000
const ATTEMPTS = 100_000
const CHAPTERS = 200

function report(label: string, rows: number, ms: number): void {
  console.log(`${label}: ${rows} rows in ${ms.toFixed(0)} ms = ${Math.round((rows / ms) * 1000)} rows/s`)
}

const questions: ServiceQuestion[] = Array.from({ length: QUESTIONS }, (_, i) => ({
  id: i + 1,
  chapter_id: (i % CHAPTERS) + 1,
  text_html: `<p>Question ${i + 1} about the <b>structure</b> of things, long enough to look real.</p>`,
  opt_a: 'first option',
  opt_b: 'second option',
  opt_c: 'third option',
  opt_d: 'fourth option',
  correct_option: 'ABCD'[i % 4],
  explanation_html: '<p>Because.</p>',
  answer_hash: 'f'.repeat(64),
  subject: 'Biology',
  q_order: i,
}))

const tree: CatalogueBank[] = [
  {
    id: 1,
    subjects: Array.from({ length: 10 }, (_, s) => ({
      id: s + 1,
      chapters: Array.from({ length: CHAPTERS / 10 }, (_, c) => ({ id: s * (CHAPTERS / 10) + c + 1, total: 100 })),
    })),
  },
]

beforeAll(async () => {
  if (!(await openDatabaseForTest(`bench-qbank-${process.pid}-${Date.now()}.db`))) throw new Error('no database')
  const started = performance.now()
  const rowsPerStatement = 500
  for (let done = 0; done < ATTEMPTS; done += rowsPerStatement) {
    const values: unknown[] = []
    const tuples: string[] = []
    for (let i = done; i < Math.min(done + rowsPerStatement, ATTEMPTS); i++) {
      tuples.push('(?, ?, ?, ?, ?, ?, ?)')
      values.push((i % QUESTIONS) + 1, (i % CHAPTERS) + 1, 'A', i % 3 === 0 ? 1 : 0, 'grind', 0, Date.now() - (i % 30) * 86_400_000)
    }
    await run(
      `INSERT INTO qbank_attempts (question_server_id, chapter_id, selected_option, is_correct, session_mode, needs_sync, created_at)
       VALUES ${tuples.join(', ')}`,
      values,
    )
  }
  report('seed qbank_attempts', ATTEMPTS, performance.now() - started)
}, 600_000)


describe('question-bank store', () => {
  bench(
    `batchUpsertQuestions ${QUESTIONS}`,
    async () => {
      const started = performance.now()
      await batchUpsertQuestions(questions, 0)
      report('batchUpsertQuestions', QUESTIONS, performance.now() - started)
    },
    { iterations: 3, warmupIterations: 0, time: 0 },
  )

  bench(
    `getRealQBankCounts over ${ATTEMPTS} attempts`,
    async () => {
      const started = performance.now()
      await getRealQBankCounts(tree)
      report('getRealQBankCounts', ATTEMPTS, performance.now() - started)
    },
    { iterations: 5, warmupIterations: 0, time: 0 },
  )
})
