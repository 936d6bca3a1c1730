import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { normalizeBrokerage, sameBrokerage } from './brokerage';
import {
  enableOverrideConfirmed,
  isOverrideEnabled,
  OVERRIDE_PHRASE,
  readOverride,
} from './crossBrokerageOverride';
import {
  countRequestsToday,
  defaultGrantWindow,
  DAILY_REQUEST_LIMIT,
  usePermissionsStore,
  type PermissionRecord,
} from './permissionRecords';
import { permissionsFromCsv, permissionsToCsv } from './permissionsCsv';
import { listingPermissionStatus } from './permissionStatus';

const HEADER =
  'id,agent_id,listing_id,listing_brokerage,listing_agent_name,listing_agent_email,status,requested_at,responded_at,evidence_file,expires_at,notes,draft_subject,draft_body,created_at,updated_at,listing_ids';

function rec(over: Partial<PermissionRecord> = {}): PermissionRecord {
  return {
    id: 'p1',
    agentId: 'a1',
    listingId: 'L1',
    listingIds: ['L1'],
    listingBrokerage: 'Other Realty',
    listingAgentName: 'Sam Seller',
    listingAgentEmail: 'sam@other.test',
    status: 'pending',
    requestedAt: '2026-03-01T10:00:00.000Z',
    createdAt: '2026-03-01T10:00:00.000Z',
    updatedAt: '2026-03-01T10:00:00.000Z',
    ...over,
  };
}

describe('brokerage key', () => {
  it.each([
    ['Desert Sun Realty, LLC', 'desert sun realty'],
    ['desert sun realty (DSR01)', 'desert sun realty'],
    ['DESERT  SUN   REALTY inc.', 'desert sun realty'],
    ['Desert Sun Realty Group', 'desert sun realty group'],
    ['  ', ''],
  ])('%s → %s', (name, key) => expect(normalizeBrokerage(name)).toBe(key));

  it('compares only given, non-empty keys', () => {
    expect(sameBrokerage('Desert Sun Realty, LLC', 'DESERT SUN REALTY inc.')).toBe(true);
    expect(sameBrokerage('Desert Sun Realty', 'Desert Sun Realty Group')).toBe(false);
    expect(sameBrokerage('', '')).toBe(false);
    expect(sameBrokerage(' (X1)', ' (X1)')).toBe(false);
  });
});

describe('permissions file', () => {
  it('writes the header alone for an empty log and quotes awkward cells', () => {
    expect(permissionsToCsv([])).toBe(`${HEADER}\n`);
    const text = permissionsToCsv([rec({ notes: 'Called twice, "no" then\nyes' })]);
    expect(text.endsWith('\n')).toBe(true);
    expect(text).toContain('"Called twice, ""no"" then\nyes"');
  });

  it('round-trips a record, a note with a comma and a line break included', () => {
    const original = rec({
      notes: 'Agreed, by phone\nsee email',
      permissionEvidence: 'p1.eml',
      status: 'approved',
    });
    const { records, skipped } = permissionsFromCsv(permissionsToCsv([original]));
    expect(skipped).toBe(0);
    expect(records).toEqual([{ ...original, grantWindow: undefined }].map(({ grantWindow: _, ...r }) => r));
  });

  it('reads columns in any order and defaults the times to the request time', () => {
    const text = 'status,requested_at,listing_id,agent_id,id\r\napproved,2026-01-02,L9,a1,p9\r\n';
    const { records } = permissionsFromCsv(text);
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject({
      id: 'p9',
      listingId: 'L9',
      status: 'approved',
      listingBrokerage: '',
      createdAt: '2026-01-02',
      updatedAt: '2026-01-02',
    });
    expect(records[0]!.notes).toBeUndefined();
  });

  it('loads nothing from a header without requested_at and counts every row as skipped', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = permissionsFromCsv('id,agent_id,listing_id,status\np1,a1,L1,pending\np2,a1,L2,pending\n');
    expect(result).toEqual({ records: [], skipped: 2 });
    expect(error).toHaveBeenCalledWith(
      '[permissions-csv] missing required column "requested_at" in header — file may be corrupt',
    );
  });

  it('skips rows with an unknown status or a missing key field, and passes over blank rows', () => {
    const text = [
      HEADER,
      'p1,a1,L1,,,,approved,2026-01-01,,,,,,,,',
      'p2,a1,L2,,,,maybe,2026-01-01,,,,,,,,',
      ',a1,L3,,,,pending,2026-01-01,,,,,,,,',
      '',
      'p4,a1,L4,,,,pending,,,,,,,,,',
    ].join('\n');
    const result = permissionsFromCsv(text);
    expect(result.records.map((r) => r.id)).toEqual(['p1']);
    expect(result.skipped).toBe(3);
  });

  it.each([
    [
      'this form',
      permissionsToCsv([rec({ listingIds: ['L1', 'L2', 'L3'], status: 'approved' })]),
      'approved',
    ],
    [
      'an older file without listing_ids',
      `${HEADER.replace(/,listing_ids$/, '')}\np1,a1,L1,,,,approved,2026-01-01,,,,,,,,\n`,
      'none',
    ],
    ['an edited listing_ids cell', `${HEADER}\np1,a1,L1,,,,approved,2026-01-01,,,,,,,,,not a list\n`, 'none'],
  ])('reads a batch request back from %s', (_case, text, second) => {
    const [back] = permissionsFromCsv(text).records;
    expect(listingPermissionStatus({ id: 'L1', brokerage: 'X' }, 'Mine', [back!])).toBe('approved');
    expect(listingPermissionStatus({ id: 'L2', brokerage: 'X' }, 'Mine', [back!])).toBe(second);
  });
});

describe('request store', () => {
  beforeEach(() => usePermissionsStore.getState().clearAll());

  it('refuses the 21st request of a day, drafts aside', () => {
    const today = new Date().toISOString();
    const sent = Array.from({ length: DAILY_REQUEST_LIMIT }, (_, i) =>
      rec({ id: `s${i}`, requestedAt: today }),
    );
    const drafts = Array.from({ length: 5 }, (_, i) =>
      rec({ id: `d${i}`, status: 'draft', requestedAt: today }),
    );
    const yesterday = rec({ id: 'y', requestedAt: new Date(Date.now() - 2 * 86_400_000).toISOString() });
    usePermissionsStore.getState().setPermissions([...sent.slice(1), ...drafts, yesterday]);
    expect(usePermissionsStore.getState().canRequestMore('a1')).toBe(true);
    usePermissionsStore.getState().setPermissions([...sent, ...drafts, yesterday]);
    expect(countRequestsToday(usePermissionsStore.getState().permissions, 'a1')).toBe(20);
    expect(usePermissionsStore.getState().canRequestMore('a1')).toBe(false);
    expect(usePermissionsStore.getState().canRequestMore('other-agent')).toBe(true);
  });

  it('moves a request through its states and keeps a paper trail', () => {
    const s = usePermissionsStore.getState();
    const draft = s.createDraft({
      agentId: 'a1',
      listingId: 'L1',
      listingBrokerage: 'B',
      listingAgentName: 'N',
      listingAgentEmail: 'e@x.test',
    });
    expect(draft).toMatchObject({
      status: 'draft',
      listingIds: ['L1'],
      grantWindow: { perListingClose: true },
    });
    expect(defaultGrantWindow(new Date('2026-03-10T12:00:00Z'))).toEqual({
      startDate: '2026-03-10',
      endDate: '2027-09-10',
      perListingClose: true,
    });
    s.markRequested(draft.id);
    s.markResponse(draft.id, 'approved', 'ev.eml', 'by phone');
    s.revoke(draft.id, 'listing sold');
    const after = usePermissionsStore.getState().getPermission(draft.id)!;
    expect(after).toMatchObject({
      status: 'revoked_by_tq',
      permissionEvidence: 'ev.eml',
      notes: 'by phone\nRevoked: listing sold',
    });
    expect(() => s.createBatchDraft({ ...draft, listingIds: [] })).toThrow(
      'createBatchDraft requires at least one listingId',
    );
    const batch = s.createBatchDraft({ ...draft, listingIds: ['L7', 'L8'] });
    s.markRequested(batch.id);
    s.markResponse(batch.id, 'approved');
    expect([...usePermissionsStore.getState().getApprovedListingIds('a1')]).toEqual(['L7', 'L8']);
    expect(usePermissionsStore.getState().findByListing('a1', 'L8')?.id).toBe(batch.id);
  });

  it('marks only pending requests as unanswered', () => {
    usePermissionsStore.getState().setPermissions([rec({ id: 'p' }), rec({ id: 'a', status: 'approved' })]);
    usePermissionsStore.getState().bulkMarkStaleAsNoResponse(['p', 'a']);
    expect(usePermissionsStore.getState().permissions.map((r) => r.status)).toEqual([
      'no_response',
      'approved',
    ]);
  });
});

describe('override', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [OVERRIDE_PHRASE, true],
    [`  ${OVERRIDE_PHRASE} `, true],
    [OVERRIDE_PHRASE.toLowerCase(), false],
    ['', false],
  ])('confirmation %j enables: %s', (text, enabled) => {
    const run = () => enableOverrideConfirmed({ confirmationText: text, userId: 'u1' });
    if (enabled) {
      expect(run()).toMatchObject({ enabled: true, acknowledgedBy: 'u1', confirmationText: OVERRIDE_PHRASE });
    } else {
      expect(run).toThrow(`Confirmation text must be exactly: "${OVERRIDE_PHRASE}"`);
    }
    expect(isOverrideEnabled()).toBe(enabled);
  });

  it('reads a non-boolean switch as off', () => {
    localStorage.setItem('tq_settings_cross_brokerage_override', '{"enabled":"yes"}');
    expect(readOverride()).toEqual({ enabled: false });
  });
});
