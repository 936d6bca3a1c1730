// A listing's posting-permission state, from the agent's brokerage, attestation and records.
import { readJson } from '../stores/webStorage';
import { STORE_NAMES } from '../stores/storedKeys';
import { sameBrokerage } from './brokerage';

export type PermissionState =
  | 'own'
  | 'needs_attestation'
  | 'approved'
  | 'pending'
  | 'denied'
  | 'no_response'
  | 'draft'
  | 'expired'
  | 'none';

export interface PermissionRecordView {
  listingId?: unknown;
  listingIds?: unknown;
  status?: unknown;
  createdAt?: unknown;
}

export interface OwnBrokerageAttestation {
  status: 'unanswered' | 'yes' | 'no';
  brokerage?: string | null;
}

function covers(record: PermissionRecordView, listingId: string): boolean {
  if (Array.isArray(record.listingIds) && record.listingIds.includes(listingId)) return true;
  return record.listingId === listingId;
}

function createdTime(record: PermissionRecordView): number {
  const t = typeof record.createdAt === 'string' ? Date.parse(record.createdAt) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

const SELF_STATES = new Set<PermissionState>(['approved', 'pending', 'denied', 'no_response', 'draft']);

export function listingPermissionStatus(
  listing: { id?: unknown; brokerage?: unknown },
  agentBrokerage: string | null | undefined,
  records: readonly PermissionRecordView[],
  ownAllowed = true,
): PermissionState {
  if (sameBrokerage(listing.brokerage, agentBrokerage)) return ownAllowed ? 'own' : 'needs_attestation';
  const id = listing.id === undefined || listing.id === null ? '' : String(listing.id);
  let latest: PermissionRecordView | null = null;
  for (const record of records) {
    if (!covers(record, id)) continue;
    if (!latest || createdTime(record) >= createdTime(latest)) latest = record;
  }
  if (!latest) return 'none';
  const status = latest.status as PermissionState | 'revoked_by_tq';
  if (SELF_STATES.has(status as PermissionState)) return status as PermissionState;
  if (status === 'expired' || status === 'revoked_by_tq') return 'expired';
  return 'none';
}

export function ownBrokerageAllowed(
  attestation: OwnBrokerageAttestation | null | undefined,
  agentBrokerage: string | null | undefined,
): boolean {
  if (!attestation || attestation.status !== 'yes' || !attestation.brokerage || !agentBrokerage) return false;
  return attestation.brokerage.trim().toLowerCase() === agentBrokerage.trim().toLowerCase();
}

/** The persisted permission records, read straight from web storage. */
export function readPermissionRecords(storage: Storage = localStorage): PermissionRecordView[] {
  const record = readJson<{ state?: { permissions?: unknown } } | null>(
    STORE_NAMES.crossBrokeragePermissions,
    null,
    storage,
  );
  const list = record?.state?.permissions;
  return Array.isArray(list)
    ? (list.filter((r) => r && typeof r === 'object') as PermissionRecordView[])
    : [];
}

export function readOwnBrokerageAttestation(storage: Storage = localStorage): OwnBrokerageAttestation {
  const record = readJson<{ state?: { attestation?: unknown } } | null>(
    STORE_NAMES.ownBrokerageAttestation,
    null,
    storage,
  );
  const a = record?.state?.attestation as Partial<OwnBrokerageAttestation> | undefined;
  if (!a || (a.status !== 'yes' && a.status !== 'no')) return { status: 'unanswered' };
  return { status: a.status, brokerage: typeof a.brokerage === 'string' ? a.brokerage : null };
}
