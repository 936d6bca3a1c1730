import { describe, expect, it } from 'vitest';

import {
  listingPermissionStatus,
  ownBrokerageAllowed,
  readOwnBrokerageAttestation,
  readPermissionRecords,
} from './permissionStatus';

const listing = { id: 'L1', brokerage: 'Other Realty' };
const record = (status: string, createdAt: string, cover: object = { listingId: 'L1' }) => ({
  status,
  createdAt,
  ...cover,
});

describe('listingPermissionStatus', () => {
  it.each([
    ['approved', 'approved'],
    ['pending', 'pending'],
    ['denied', 'denied'],
    ['no_response', 'no_response'],
    ['draft', 'draft'],
    ['expired', 'expired'],
    ['revoked_by_tq', 'expired'],
    ['something-else', 'none'],
  ])('a latest record %s gives %s', (status, state) => {
    const records = [record('denied', '2026-01-01T00:00:00Z'), record(status, '2026-02-01T00:00:00Z')];
    expect(listingPermissionStatus(listing, 'Mine', records)).toBe(state);
  });

  it('counts records that cover the listing among several ids, and none without any', () => {
    expect(
      listingPermissionStatus(listing, 'Mine', [
        record('approved', '2026-01-01', { listingId: 'X', listingIds: ['X', 'L1'] }),
      ]),
    ).toBe('approved');
    expect(
      listingPermissionStatus(listing, 'Mine', [record('approved', '2026-01-01', { listingId: 'X' })]),
    ).toBe('none');
  });

  it('treats the own brokerage as own only when allowed', () => {
    const own = { id: 'L2', brokerage: 'Desert Realty, LLC' };
    expect(listingPermissionStatus(own, 'desert realty', [])).toBe('own');
    expect(listingPermissionStatus(own, 'desert realty', [], false)).toBe('needs_attestation');
  });

  it('allows the own brokerage after a yes for the same brokerage', () => {
    expect(ownBrokerageAllowed({ status: 'yes', brokerage: ' Desert Realty' }, 'desert realty ')).toBe(true);
    expect(ownBrokerageAllowed({ status: 'yes', brokerage: 'Other' }, 'Desert Realty')).toBe(false);
    expect(ownBrokerageAllowed({ status: 'no', brokerage: 'Desert Realty' }, 'Desert Realty')).toBe(false);
  });
});

describe('stored permission data', () => {
  it('reads the persisted records and attestation, and defaults when unreadable', () => {
    localStorage.setItem(
      'tq_cross_brokerage_permissions',
      JSON.stringify({ state: { permissions: [record('approved', 'x'), null] }, version: 0 }),
    );
    localStorage.setItem(
      'tq_own_brokerage_attestation',
      JSON.stringify({ state: { attestation: { status: 'yes', brokerage: 'B' } }, version: 0 }),
    );
    expect(readPermissionRecords()).toHaveLength(1);
    expect(readOwnBrokerageAttestation()).toEqual({ status: 'yes', brokerage: 'B' });
    localStorage.setItem('tq_cross_brokerage_permissions', '{bad');
    localStorage.setItem('tq_own_brokerage_attestation', '{"state":{"attestation":{"status":"maybe"}}}');
    expect(readPermissionRecords()).toEqual([]);
    expect(readOwnBrokerageAttestation()).toEqual({ status: 'unanswered' });
  });
});
