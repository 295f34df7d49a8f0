// The mistake ward's records for the whole run: filled at start-up and after each pull,
// edited optimistically (memory first, the database after, failures only logged).
import { defineStore } from 'pinia'
import { now } from '../app/clock'
import { getAppCache } from '../store/appCache'
import { run } from '../store/database'
import {
  batchUpsertPropolisRecords,
  getPropolisRecords,
  savePropolisReflection,
  sterilizePropolisCell,
} from '../store/mistakeRecords'
import type { PropolisRecordWithQuestion, ServicePropolisRecord } from '../store/qbankTypes'
import {
  buildWardRecord,
  buildWardTree,
  indexCatalogue,
  isResolved,
  mergeFromLocal,
  mergeFromService,
  type WardBankNode,
  type WardRecord,
  type WardTab,
} from './propolisRules'

export interface Reflection {
  errorType: string
  trapAnalysis: string
  correctionStrategy: string
}

export interface PropolisState {
  allRecords: WardRecord[]
  activeTab: WardTab
}

export const usePropolisStore = defineStore('propolis', {
  state: (): PropolisState => ({
    allRecords: [],
    activeTab: 'active',
  }),
  getters: {
    activeRecords: (state): WardRecord[] => state.allRecords.filter((r) => !isResolved(r)),
    archivedRecords: (state): WardRecord[] => state.allRecords.filter((r) => isResolved(r)),
    activeCount(): number {
      return this.activeRecords.length
    },
    wardTree(): WardBankNode[] {
      return buildWardTree(this.activeTab === 'archive' ? this.archivedRecords : this.activeRecords)
    },
  },
  actions: {
    hydrateFromLocalDB(rows: PropolisRecordWithQuestion[], banks: unknown): void {
      if (rows.length === 0) return
      const catalogue = indexCatalogue(banks)
      this.allRecords = mergeFromLocal(
        this.allRecords,
        rows.map((row) => buildWardRecord(row, catalogue)),
      )
    },

    hydrateFromSync(records: WardRecord[]): void {
      this.allRecords = mergeFromService(this.allRecords, records)
    },

    async saveReflection(questionId: number, reflection: Reflection): Promise<void> {
      const record = this.allRecords.find((r) => r.question_id === questionId)
      if (record) {
        record.error_type = reflection.errorType
        record.trap_analysis = reflection.trapAnalysis
        record.correction_strategy = reflection.correctionStrategy
      }
      try {
        await savePropolisReflection(questionId, reflection.errorType, reflection.trapAnalysis, reflection.correctionStrategy)
      } catch (error) {
        console.warn('[PropolisStore] saveReflection failed:', error)
      }
    },

    async sterilizeCell(questionId: number): Promise<void> {
      const record = this.allRecords.find((r) => r.question_id === questionId)
      if (record) {
        record.is_resolved = true
        record.resolved_at = new Date(now()).toISOString()
      }
      try {
        await sterilizePropolisCell(questionId)
      } catch (error) {
        console.warn('[PropolisStore] sterilizeCell failed:', error)
      }
    },

    async quarantineQuestion(record: WardRecord): Promise<void> {
      const questionId = Number(record.question_id)
      if (this.allRecords.some((r) => r.question_id === questionId)) return
      const createdAt = now()
      this.allRecords.unshift({
        ...record,
        question_id: questionId,
        is_resolved: false,
        resolved_at: null,
        created_at: new Date(createdAt).toISOString(),
      })
      const stored: ServicePropolisRecord = {
        question_id: questionId,
        error_type: record.error_type ?? '',
        trap_analysis: record.trap_analysis ?? '',
        correction_strategy: record.correction_strategy ?? '',
        chosen_option: record.chosen_option ?? null,
        correct_option: record.correct_option ?? null,
        is_resolved: false,
        created_at: createdAt,
        resolved_at: null,
      }
      try {
        await batchUpsertPropolisRecords([stored])
        await run('UPDATE propolis_records SET needs_sync = 1 WHERE question_server_id = ?', [questionId])
      } catch (error) {
        console.warn('[PropolisStore] quarantineQuestion SQLite persist failed:', error)
      }
    },

    async loadRecordsFromSQLite(): Promise<void> {
      try {
        const [rows, banks] = await Promise.all([getPropolisRecords(), getAppCache('qbank_cache')])
        if (rows.length > 0) this.hydrateFromLocalDB(rows, banks ?? [])
      } catch (error) {
        console.warn('[PropolisStore] loadRecordsFromSQLite failed:', error)
      }
    },

    switchTab(tab: WardTab): void {
      this.activeTab = tab
    },

    reset(): void {
      this.allRecords = []
      this.activeTab = 'active'
    },
  },
})
