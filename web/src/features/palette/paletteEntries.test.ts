import { groupEntries, highlightParts, PALETTE_ENTRIES } from './paletteEntries';

const shown = (query: string) =>
  groupEntries(query).map((g) => [g.category, g.rows.map((r) => r.entry.label)] as const);

describe('palette filtering and grouping', () => {
  it('shows all fourteen entries, numbered across groups, for an empty query', () => {
    const groups = groupEntries('');
    expect(groups.map((g) => g.category)).toEqual(['Navigation', 'Actions', 'Help']);
    expect(groups.flatMap((g) => g.rows.map((r) => r.index))).toEqual([...Array(14).keys()]);
    expect(PALETTE_ENTRIES).toHaveLength(14);
  });

  it.each([
    [
      'gd',
      [
        ['Navigation', ['Go to Dashboard', 'Style Lab']],
        ['Actions', ['Toggle Dark Mode']],
        ['Help', ['Documentation']],
      ],
    ],
    [
      'GD',
      [
        ['Navigation', ['Go to Dashboard', 'Style Lab']],
        ['Actions', ['Toggle Dark Mode']],
        ['Help', ['Documentation']],
      ],
    ],
    ['kanban', [['Actions', ['Open Pipeline']]]],
    ['faq', [['Help', ['Documentation']]]],
    ['zzz', []],
  ])('query %j', (query, expected) => {
    expect(shown(query)).toEqual(expected);
  });

  it('matches a category name as a subsequence', () => {
    expect(shown('nvgtn')[0]).toEqual([
      'Navigation',
      ['Go to Dashboard', 'Browse Listings', 'Post Listings', 'Style Lab'],
    ]);
  });
});

describe('palette highlighting', () => {
  it.each([
    ['', 'Style Lab', [['Style Lab', false]]],
    [
      'gd',
      'Go to Dashboard',
      [
        ['G', true],
        ['o to ', false],
        ['D', true],
        ['ashboard', false],
      ],
    ],
    [
      'sl',
      'Style Lab',
      [
        ['S', true],
        ['ty', false],
        ['l', true],
        ['e Lab', false],
      ],
    ],
    // Matched only through keywords: the label shows what the scan found before it stopped.
    ['gd', 'Documentation', [['Documentation', false]]],
  ])('%j in %j', (query, label, parts) => {
    expect(highlightParts(query, label).map((p) => [p.text, p.hit])).toEqual(parts);
  });
});
