import { describe, expect, it } from 'vitest'
import { sortCramCards } from '../store/flashcardRules'
import { applyLiveCounts, buildDeckTree, deckIcon, defaultExpanded, parseExpanded, type DeckEntry } from './deckTreeRules'
import { formatDuration, formatInterval } from './labels'
import { daysForPace, distributePace, paceForDays, type PaceDeck } from './paceRules'
import { afterGrade, missingNewCards, moveToEnd, orderByIds, removeAt, restoreAt, sessionCounts } from './queueRules'
import { comboTier, insertCloze, isClozeCard, nextCombo, parseInjectLines, shortFront, speedLabel } from './studyRules'

describe('queue changes', () => {
  const q = ['a', 'b', 'c']
  it.each([
    ['grade with a requeued copy', afterGrade(q, 0, 'a2'), { queue: ['a', 'b', 'c', 'a2'], cursor: 1 }],
    ['grade without copy', afterGrade(q, 2, null), { queue: ['a', 'b', 'c'], cursor: 3 }],
  ])('%s', (_name, got, want) => expect(got).toEqual(want))

  it.each([
    ['later moves the current card to the end', moveToEnd(q, 1), ['a', 'c', 'b']],
    ['later on the last card keeps the order', moveToEnd(q, 2), ['a', 'b', 'c']],
    ['removal takes only the current card', removeAt(q, 0), ['b', 'c']],
    ['removal past the end changes nothing', removeAt(q, 3), ['a', 'b', 'c']],
    ['undo writes the saved card back at its index', restoreAt(['a*', 'b', 'c', 'a2'], 0, 'a'), ['a', 'b', 'c', 'a2']],
  ])('%s', (_name, got, want) => expect(got).toEqual(want))

  it('counts what is left from the cursor: new, learning (1 and 3), everything else due', () => {
    const cards = [0, 1, 2, 3, 0, 2, 5].map((state) => ({ state }))
    expect(sessionCounts(cards, 0)).toEqual({ new: 2, learn: 2, due: 3 })
    expect(sessionCounts(cards, 4)).toEqual({ new: 1, learn: 0, due: 2 })
    expect(sessionCounts(cards, 9)).toEqual({ new: 0, learn: 0, due: 0 })
  })

  it('measures missing new cards against the last reported new count', () => {
    expect(missingNewCards(3, [{ state: 0 }, { state: 2 }])).toBe(2)
    expect(missingNewCards(null, [{ state: 0 }])).toBe(-1)
  })

  it('orders a saved cram run by its ids and leaves out cards that are gone', () => {
    const cards = [{ id: 1 }, { id: 2 }, { id: 3 }]
    expect(orderByIds(cards, [3, 9, 1]).map((c) => c.id)).toEqual([3, 1])
  })

  it('cram hardest puts never-studied cards last and keeps read order on ties', () => {
    const cards = [
      { id: 1, stability: 0, card_order: 1 },
      { id: 2, stability: 5, card_order: 2 },
      { id: 3, stability: 1, card_order: 3 },
      { id: 4, stability: 0, card_order: 4 },
      { id: 5, stability: 1, card_order: 5 },
    ]
    expect(sortCramCards(cards, 'hardest').map((c) => c.id)).toEqual([3, 5, 2, 1, 4])
  })
})

describe('pace', () => {
  const tree = (counts: number[]): PaceDeck[] => [
    { server_id: 1, parent_id: null, title: 'Root', new_count: counts.reduce((a, b) => a + b, 0) },
    ...counts.map((n, i) => ({ server_id: 10 + i, parent_id: 1, title: `Root::Sub ${i + 1}`, new_count: n })),
  ]

  it.each([
    ['3/7', [3, 7], [3, 7]],
    ['5/5/5, the spare card to the first sub-deck', [5, 5, 5], [4, 3, 3]],
  ])('splits 10 a day over sub-decks %s', (_name, counts, want) => {
    const { allocation } = distributePace(1, tree(counts), 10)
    expect(counts.map((_, i) => allocation.get(10 + i))).toEqual(want)
  })

  it('adds descendants into a sub-deck and lists sub-decks by allocation (ties breadth-first) with their last title part', () => {
    const decks: PaceDeck[] = [
      { server_id: 1, parent_id: null, title: 'Bio', new_count: 20 },
      { server_id: 2, parent_id: 1, title: 'Bio::Cells', new_count: 15 },
      { server_id: 3, parent_id: 2, title: 'Bio::Cells::Membranes', new_count: 5 },
      { server_id: 4, parent_id: 1, title: 'Bio::Plants', new_count: 5 },
    ]
    const { allocation, shares } = distributePace(1, decks, 20)
    expect(allocation.get(1)).toBe(20)
    expect(allocation.get(2)).toBe(15)
    expect(shares.map((s) => [s.name, s.perDay])).toEqual([
      ['Cells', 15],
      ['Plants', 5],
      ['Membranes', 5],
    ])
  })

  it.each([
    [100, 20, 5],
    [101, 20, 6],
    [100, 0, null],
    [100, null, null],
  ])('unseen %d at %s a day takes %s days (and back)', (unseen, perDay, days) => {
    expect(daysForPace(unseen, perDay)).toBe(days)
    expect(paceForDays(unseen, perDay)).toBe(days)
  })
})

describe('study page rules', () => {
  it.each([
    ['<span class="cloze-blank">x</span>', '', true],
    ['<b class="big cloze">x</b>', '', true],
    ['<b class="clozer">x</b>', '', false],
    ['plain', '<div class="a cloze-reveal">x</div>', true],
    ['plain', '<div class="cloze-separator"></div>', true],
    ['The [...] is red', '', true],
    ['The [ ... ] is red', '', true],
    ['{{c12::mitochondria}}', '', true],
    ['{{c::x}}', '', false],
    ['cloze mentioned in text', 'answer', false],
  ])('cloze detection of %j / %j is %s', (front, back, want) => expect(isClozeCard(front, back)).toBe(want))

  it('keeps a combo on Good and Easy, breaks it otherwise and shakes only a shown badge', () => {
    expect(nextCombo(4, 3)).toEqual({ count: 5, shake: false })
    expect(nextCombo(5, 2)).toEqual({ count: 0, shake: true })
    expect(nextCombo(4, 1)).toEqual({ count: 0, shake: false })
    expect([0, 24, 25, 49, 50, 99, 100].map(comboTier)).toEqual([0, 0, 1, 1, 2, 2, 3])
  })

  it('speed is cards per minute with one decimal', () => {
    expect(speedLabel(10, 0)).toBe('0.0')
    expect(speedLabel(10, 120)).toBe('5.0')
    expect(speedLabel(7, 90)).toBe('4.7')
  })

  it('wraps the selection in the next cloze number and selects the wrapped text', () => {
    const text = 'a {{c2::b}} c'
    expect(insertCloze(text, 12, 13)).toEqual({ text: 'a {{c2::b}} {{c3::c}}', selectionStart: 18, selectionEnd: 19 })
    expect(insertCloze('xy', 1, 1)).toEqual({ text: 'x{{c1::...}}y', selectionStart: 7, selectionEnd: 10 })
  })

  it('parses inject lines: front to the first bar, back to the second, lines without a bar skipped', () => {
    expect(parseInjectLines(' Q1 | A1 \nno bar\nQ2|A2|extra\n')).toEqual([
      { front: 'Q1', back: 'A1' },
      { front: 'Q2', back: 'A2' },
    ])
  })

  it('shortens card manager fronts past 60 characters', () => {
    expect(shortFront('<b> hello </b>')).toBe('hello')
    expect(shortFront('x'.repeat(60))).toBe('x'.repeat(60))
    expect(shortFront('x'.repeat(61))).toBe(`${'x'.repeat(57)}...`)
  })

  it.each([
    [59, '59s'],
    [60, '1m'],
    [65, '1m 5s'],
    [125, '2m 5s'],
    [3600, '1h'],
    [5400, '1h 30m'],
  ])('formatDuration(%d) = %s', (s, want) => expect(formatDuration(s)).toBe(want))

  it.each([
    [30_000, '1m'],
    [10 * 60_000, '10m'],
    [90 * 60_000, '1h'],
    [2 * 86_400_000, '2d'],
    [45 * 86_400_000, '1.5mo'],
    [400 * 86_400_000, '1.1y'],
  ])('formatInterval %d ms ahead = %s', (ahead, want) => expect(formatInterval(1_000_000 + ahead, 1_000_000)).toBe(want))
})

describe('deck tree', () => {
  const deck = (server_id: number, title: string, parent_id: number | null, due: number, extra: Partial<DeckEntry> = {}): DeckEntry => ({
    server_id,
    title,
    parent_id,
    new_count: due,
    learn_count: 0,
    review_count: 0,
    ...extra,
  })

  it('counts sub-decks once in the header, hides hidden decks with their sub-decks, sorts by due then title', () => {
    const decks = [
      deck(1, 'Bio', null, 10),
      deck(2, 'Bio::A', 1, 4),
      deck(3, 'Bio::B', 1, 6),
      deck(4, 'Chem', null, 10),
      deck(5, 'Phys', null, 50, { is_hidden: 1 }),
      deck(6, 'Phys::Waves', 5, 50),
      deck(7, 'Eng', null, 0),
    ]
    const tree = buildDeckTree(decks, 'due')
    expect(tree.top.map((d) => d.title)).toEqual(['Bio', 'Chem', 'Eng'])
    expect(tree.children.get(1)?.map((d) => d.title)).toEqual(['Bio::A', 'Bio::B'])
    expect(tree.total).toBe(20)
    expect(tree.visibleCount).toBe(5)
    expect(defaultExpanded(tree.top)).toEqual([1, 4])
    expect(buildDeckTree(decks, 'alpha').top.map((d) => d.title)).toEqual(['Bio', 'Chem', 'Eng'])
  })

  it('replaces shown counts with the local ones where a deck has them', () => {
    const [a, b] = applyLiveCounts([deck(1, 'A', null, 9), deck(2, 'B', null, 9)], { 1: { new: 1, learn: 2, review: 3 } })
    expect([a.new_count, a.learn_count, a.review_count, b.new_count]).toEqual([1, 2, 3, 9])
  })

  it.each([
    [null, null],
    ['[1,"2"]', [1, 2]],
    ['not json', []],
    ['{"a":1}', []],
  ])('reads stored expansion %j as %j', (raw, want) => expect(parseExpanded(raw)).toEqual(want))

  it.each([
    ['<i class="x"></i>', 'Bio', { kind: 'markup', value: '<i class="x"></i>', name: 'Bio' }],
    ['bi-heart', 'Bio', { kind: 'class', value: 'bi bi-heart', name: 'Bio' }],
    ['bi bi-star', 'Bio', { kind: 'class', value: 'bi bi-star', name: 'Bio' }],
    ['B', 'Bio', { kind: 'text', value: 'B', name: 'Bio' }],
    ['', '🧬 Genetics', { kind: 'text', value: '🧬', name: 'Genetics' }],
    ['', '1 Cells', { kind: 'text', value: '📁', name: '1 Cells' }],
    ['', '# Notes', { kind: 'text', value: '📁', name: '# Notes' }],
  ])('icon %j with title %j', (icon, title, want) => expect(deckIcon(icon, title)).toEqual(want))
})
