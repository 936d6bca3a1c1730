// The permissions file: a header line and one line per record, read and written whole.
import type { PermissionRecord, PermissionStatus } from './permissionRecords';
import { coveredListingIds, PERMISSION_STATUSES } from './permissionRecords';

const COLUMNS: readonly [string, keyof PermissionRecord][] = [
  ['id', 'id'],
  ['agent_id', 'agentId'],
  ['listing_id', 'listingId'],
  ['listing_brokerage', 'listingBrokerage'],
  ['listing_agent_name', 'listingAgentName'],
  ['listing_agent_email', 'listingAgentEmail'],
  ['status', 'status'],
  ['requested_at', 'requestedAt'],
  ['responded_at', 'respondedAt'],
  ['evidence_file', 'permissionEvidence'],
  ['expires_at', 'expiresAt'],
  ['notes', 'notes'],
  ['draft_subject', 'draftSubject'],
  ['draft_body', 'draftBody'],
  ['created_at', 'createdAt'],
  ['updated_at', 'updatedAt'],
];

// Added after the original columns so older readers, which find columns by name, still read the file;
// files without it cover only their listing_id.
const LISTING_IDS_COLUMN = 'listing_ids';

const REQUIRED_COLUMNS = ['id', 'agent_id', 'listing_id', 'status', 'requested_at'];

function cell(value: unknown): string {
  if (value === undefined || value === null) return '';
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function permissionsToCsv(records: readonly PermissionRecord[]): string {
  const lines = [[...COLUMNS.map(([column]) => column), LISTING_IDS_COLUMN].join(',')];
  for (const record of records)
    lines.push(
      [
        ...COLUMNS.map(([, field]) => cell(record[field])),
        cell(JSON.stringify(coveredListingIds(record))),
      ].join(','),
    );
  return lines.map((line) => `${line}\n`).join('');
}

/** The listings a row covers; its listing_id alone when the cell is absent or unreadable. */
function listingIdsCell(text: string, listingId: string): string[] {
  if (text === '') return [listingId];
  try {
    const ids: unknown = JSON.parse(text);
    if (Array.isArray(ids) && ids.length > 0 && ids.every((id) => typeof id === 'string' && id !== ''))
      return ids.includes(listingId) ? ids : [listingId, ...ids];
  } catch {
    // An edited cell; the row still covers its own listing.
  }
  return [listingId];
}

/** Rows of cells; quoted cells may hold commas, quotes and line breaks. */
export function splitCsvRows(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let current = '';
  let quoted = false;
  let atCellStart = true;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          current += '"';
          i += 1;
        } else quoted = false;
      } else current += ch;
      continue;
    }
    if (ch === '"' && atCellStart) {
      quoted = true;
      atCellStart = false;
    } else if (ch === ',') {
      row.push(current);
      current = '';
      atCellStart = true;
    } else if (ch === '\r') {
      // Line ends of either kind.
    } else if (ch === '\n') {
      row.push(current);
      rows.push(row);
      row = [];
      current = '';
      atCellStart = true;
    } else {
      current += ch;
      atCellStart = false;
    }
  }
  if (current !== '' || row.length > 0) {
    row.push(current);
    rows.push(row);
  }
  return rows;
}

export interface CsvReadResult {
  records: PermissionRecord[];
  skipped: number;
}

export function permissionsFromCsv(text: string): CsvReadResult {
  const rows = splitCsvRows(text.trim());
  if (rows.length === 0) return { records: [], skipped: 0 };
  const header = rows[0]!.map((h) => h.trim());
  const data = rows.slice(1);
  for (const column of REQUIRED_COLUMNS) {
    if (!header.includes(column)) {
      console.error(`[permissions-csv] missing required column "${column}" in header — file may be corrupt`);
      return { records: [], skipped: data.length };
    }
  }
  const records: PermissionRecord[] = [];
  let skipped = 0;
  for (const cells of data) {
    if (cells.length === 1 && cells[0] === '') continue;
    const value = (column: string): string => {
      const index = header.indexOf(column);
      return index < 0 ? '' : (cells[index] ?? '');
    };
    const status = value('status') as PermissionStatus;
    if (!PERMISSION_STATUSES.includes(status)) {
      skipped += 1;
      continue;
    }
    const id = value('id');
    const agentId = value('agent_id');
    const listingId = value('listing_id');
    const requestedAt = value('requested_at');
    if (!id || !agentId || !listingId || !requestedAt) {
      skipped += 1;
      continue;
    }
    const optional = (column: string) => value(column) || undefined;
    records.push({
      id,
      agentId,
      listingId,
      listingIds: listingIdsCell(value(LISTING_IDS_COLUMN), listingId),
      listingBrokerage: value('listing_brokerage'),
      listingAgentName: value('listing_agent_name'),
      listingAgentEmail: value('listing_agent_email'),
      status,
      requestedAt,
      respondedAt: optional('responded_at'),
      permissionEvidence: optional('evidence_file'),
      expiresAt: optional('expires_at'),
      notes: optional('notes'),
      draftSubject: optional('draft_subject'),
      draftBody: optional('draft_body'),
      createdAt: value('created_at') || requestedAt,
      updatedAt: value('updated_at') || requestedAt,
    });
  }
  return { records, skipped };
}
