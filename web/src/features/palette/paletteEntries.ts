// The palette's commands and how a query picks, orders and marks them.

export type PaletteCategory = 'Navigation' | 'Actions' | 'Help';
export const CATEGORY_ORDER: readonly PaletteCategory[] = ['Navigation', 'Actions', 'Help'];

export type PaletteAction =
  | { kind: 'navigate'; path: string }
  | { kind: 'sync' }
  | { kind: 'toggleDarkMode' }
  | { kind: 'openDocs' }
  | { kind: 'contactSupport' };

export interface PaletteEntry {
  id: string;
  label: string;
  category: PaletteCategory;
  keywords: string;
  action: PaletteAction;
}

const go = (path: string): PaletteAction => ({ kind: 'navigate', path });

export const PALETTE_ENTRIES: readonly PaletteEntry[] = [
  {
    id: 'nav-dashboard',
    label: 'Go to Dashboard',
    category: 'Navigation',
    keywords: 'home main overview',
    action: go('/'),
  },
  {
    id: 'nav-listings',
    label: 'Browse Listings',
    category: 'Navigation',
    keywords: 'mls properties houses',
    action: go('/listings'),
  },
  {
    id: 'nav-posting',
    label: 'Post Listings',
    category: 'Navigation',
    keywords: 'facebook marketplace publish send',
    action: go('/posting'),
  },
  {
    id: 'nav-stylelab',
    label: 'Style Lab',
    category: 'Navigation',
    keywords: 'generate description marketing ai style voice tone copy',
    action: go('/style-lab'),
  },
  {
    id: 'act-sync',
    label: 'Sync Marketplace',
    category: 'Actions',
    keywords: 'refresh facebook update pull',
    action: { kind: 'sync' },
  },
  {
    id: 'act-generate',
    label: 'Generate AI Copy',
    category: 'Actions',
    keywords: 'description marketing write create',
    action: go('/style-lab'),
  },
  {
    id: 'act-import',
    label: 'Import CSV',
    category: 'Actions',
    keywords: 'upload file data spreadsheet',
    action: go('/listings'),
  },
  {
    id: 'act-darkmode',
    label: 'Toggle Dark Mode',
    category: 'Actions',
    keywords: 'theme light night appearance',
    action: { kind: 'toggleDarkMode' },
  },
  {
    id: 'act-messages',
    label: 'Open Messages Inbox',
    category: 'Actions',
    keywords: 'dm conversations buyers triage scam',
    action: go('/conversations'),
  },
  {
    id: 'act-leads',
    label: 'Open Pipeline',
    category: 'Actions',
    keywords: 'leads kanban crm followup boss',
    action: go('/leads'),
  },
  {
    id: 'act-voice-mode',
    label: 'Train Voice Mode (paste past listings)',
    category: 'Actions',
    keywords: 'voice train style fewshot examples ai my writing',
    action: go('/style-lab'),
  },
  {
    id: 'act-smart-replies',
    label: 'Open Smart Reply Templates',
    category: 'Actions',
    keywords: 'smart reply templates canned response buyer scam quick paste',
    action: go('/conversations'),
  },
  {
    id: 'help-docs',
    label: 'Documentation',
    category: 'Help',
    keywords: 'help guide manual how faq',
    action: { kind: 'openDocs' },
  },
  {
    id: 'help-support',
    label: 'Contact Support',
    category: 'Help',
    keywords: 'email help ticket issue bug',
    action: { kind: 'contactSupport' },
  },
];

/** True when the query's letters appear in `text` in order (case-insensitive). */
export function isSubsequence(query: string, text: string): boolean {
  return subsequenceIndices(query, text) !== null;
}

/** Positions of the first match of each query letter, left to right; null when one is missing. */
export function subsequenceIndices(query: string, text: string): number[] | null {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  const found: number[] = [];
  let from = 0;
  for (const ch of q) {
    const at = t.indexOf(ch, from);
    if (at < 0) return null;
    found.push(at);
    from = at + ch.length;
  }
  return found;
}

export function matchesEntry(query: string, entry: PaletteEntry): boolean {
  if (query === '') return true;
  return (
    isSubsequence(query, entry.label) ||
    isSubsequence(query, entry.category) ||
    isSubsequence(query, entry.keywords)
  );
}

export interface PaletteGroup {
  category: PaletteCategory;
  rows: { entry: PaletteEntry; index: number }[];
}

/** Shown entries grouped in the fixed category order; `index` numbers rows across groups. */
export function groupEntries(
  query: string,
  entries: readonly PaletteEntry[] = PALETTE_ENTRIES,
): PaletteGroup[] {
  const shown = entries.filter((e) => matchesEntry(query, e));
  const groups: PaletteGroup[] = [];
  let index = 0;
  for (const category of CATEGORY_ORDER) {
    const rows = shown.filter((e) => e.category === category).map((entry) => ({ entry, index: index++ }));
    if (rows.length > 0) groups.push({ category, rows });
  }
  return groups;
}

/** The label's letters taken by the scan, as far as the query's letters can be found in order. */
function scannedIndices(query: string, label: string): Set<number> {
  const t = label.toLowerCase();
  const hits = new Set<number>();
  let from = 0;
  for (const ch of query.toLowerCase()) {
    const at = t.indexOf(ch, from);
    if (at < 0) break;
    hits.add(at);
    from = at + 1;
  }
  return hits;
}

/** Splits a label into plain and matched runs for drawing. */
export function highlightParts(query: string, label: string): { text: string; hit: boolean }[] {
  const hits = scannedIndices(query, label);
  const parts: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < label.length; i++) {
    const hit = hits.has(i);
    const last = parts[parts.length - 1];
    if (last && last.hit === hit) last.text += label[i];
    else parts.push({ text: label[i] ?? '', hit });
  }
  return parts;
}
