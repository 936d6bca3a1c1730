// The agent's log of cross-brokerage permission requests and answers (persisted; mirrored to the
// permissions file by permissionsDiskSync).
import { randomUuid } from '../lib/uuid';
import { createPersistedStore } from '../stores/persistedStore';
import { STORE_NAMES } from '../stores/storedKeys';

export const PERMISSION_STATUSES = [
  'draft',
  'pending',
  'approved',
  'denied',
  'no_response',
  'expired',
  'revoked_by_tq',
] as const;
export type PermissionStatus = (typeof PERMISSION_STATUSES)[number];

export const DAILY_REQUEST_LIMIT = 20;
const GRANT_MONTHS = 18;

export interface GrantWindow {
  startDate: string;
  endDate: string;
  perListingClose: boolean;
}

export interface PermissionRecord {
  id: string;
  agentId: string;
  listingId: string;
  listingIds: string[];
  grantWindow?: GrantWindow;
  listingBrokerage: string;
  listingAgentName: string;
  listingAgentEmail: string;
  status: PermissionStatus;
  requestedAt: string;
  respondedAt?: string;
  expiresAt?: string;
  createdAt: string;
  updatedAt: string;
  permissionEvidence?: string;
  notes?: string;
  draftSubject?: string;
  draftBody?: string;
}

export interface DraftInput {
  agentId: string;
  listingId: string;
  listingBrokerage: string;
  listingAgentName: string;
  listingAgentEmail: string;
  draftSubject?: string;
  draftBody?: string;
}

export interface BatchDraftInput extends Omit<DraftInput, 'listingId'> {
  listingIds: string[];
  grantWindow?: GrantWindow;
}

export function permissionId(now: number = Date.now()): string {
  try {
    return randomUuid();
  } catch {
    const tail = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    return `xperm-${now}-${tail}`;
  }
}

export function defaultGrantWindow(now: Date = new Date()): GrantWindow {
  const end = new Date(now);
  end.setMonth(end.getMonth() + GRANT_MONTHS);
  return {
    startDate: now.toISOString().slice(0, 10),
    endDate: end.toISOString().slice(0, 10),
    perListingClose: true,
  };
}

export function coveredListingIds(record: Pick<PermissionRecord, 'listingId' | 'listingIds'>): string[] {
  return Array.isArray(record.listingIds) && record.listingIds.length > 0
    ? record.listingIds
    : [record.listingId];
}

const covers = (record: PermissionRecord, listingId: string) =>
  record.listingId === listingId ||
  (Array.isArray(record.listingIds) && record.listingIds.includes(listingId));

function sameLocalDay(iso: string, now: Date): boolean {
  const t = new Date(iso);
  return (
    !Number.isNaN(t.getTime()) &&
    t.getFullYear() === now.getFullYear() &&
    t.getMonth() === now.getMonth() &&
    t.getDate() === now.getDate()
  );
}

/** Records of the agent that count against the daily limit: sent today, drafts aside. */
export function countRequestsToday(
  records: readonly PermissionRecord[],
  agentId: string,
  now: Date = new Date(),
): number {
  return records.filter(
    (r) => r.agentId === agentId && r.status !== 'draft' && sameLocalDay(r.requestedAt, now),
  ).length;
}

export function findByListing(
  records: readonly PermissionRecord[],
  agentId: string,
  listingId: string,
): PermissionRecord | null {
  let latest: PermissionRecord | null = null;
  for (const r of records) {
    if (r.agentId !== agentId || !covers(r, listingId)) continue;
    if (!latest || Date.parse(r.createdAt) >= Date.parse(latest.createdAt)) latest = r;
  }
  return latest;
}

export function approvedListingIds(records: readonly PermissionRecord[], agentId: string): Set<string> {
  const ids = new Set<string>();
  for (const r of records)
    if (r.agentId === agentId && r.status === 'approved') for (const id of coveredListingIds(r)) ids.add(id);
  return ids;
}

interface PermissionsState {
  permissions: PermissionRecord[];
  createDraft: (input: DraftInput) => PermissionRecord;
  createBatchDraft: (input: BatchDraftInput) => PermissionRecord;
  markRequested: (id: string) => void;
  markResponse: (
    id: string,
    status: PermissionStatus,
    evidence?: string,
    notes?: string,
    expires?: string,
  ) => void;
  bulkMarkStaleAsNoResponse: (ids: readonly string[]) => void;
  revoke: (id: string, reason?: string) => void;
  updatePermission: (id: string, changes: Partial<PermissionRecord>) => void;
  removePermission: (id: string) => void;
  getPermission: (id: string) => PermissionRecord | undefined;
  setPermissions: (records: PermissionRecord[]) => void;
  clearAll: () => void;
  findByListing: (agentId: string, listingId: string) => PermissionRecord | null;
  getApprovedForAgent: (agentId: string) => PermissionRecord[];
  getApprovedListingIds: (agentId: string) => Set<string>;
  getPending: (agentId: string) => PermissionRecord[];
  countRequestsToday: (agentId: string) => number;
  canRequestMore: (agentId: string) => boolean;
}

const nowIso = () => new Date().toISOString();

export const usePermissionsStore = createPersistedStore<
  PermissionsState,
  { permissions: PermissionRecord[] }
>(
  STORE_NAMES.crossBrokeragePermissions,
  (set, get) => {
    const change = (id: string, fn: (r: PermissionRecord) => Partial<PermissionRecord>) =>
      set((s) => ({
        permissions: s.permissions.map((r) => (r.id === id ? { ...r, ...fn(r), updatedAt: nowIso() } : r)),
      }));
    const append = (record: PermissionRecord) => {
      set((s) => ({ permissions: [...s.permissions, record] }));
      return record;
    };
    const fresh = (input: Omit<DraftInput, 'listingId'>, listingIds: string[], window?: GrantWindow) => {
      const now = nowIso();
      return {
        id: permissionId(),
        agentId: input.agentId,
        listingId: listingIds[0]!,
        listingIds,
        grantWindow: window ?? defaultGrantWindow(),
        listingBrokerage: input.listingBrokerage,
        listingAgentName: input.listingAgentName,
        listingAgentEmail: input.listingAgentEmail,
        status: 'draft' as const,
        requestedAt: now,
        createdAt: now,
        updatedAt: now,
        draftSubject: input.draftSubject,
        draftBody: input.draftBody,
      };
    };
    return {
      permissions: [],
      createDraft: (input) => append(fresh(input, [input.listingId])),
      createBatchDraft: (input) => {
        if (!input.listingIds || input.listingIds.length === 0)
          throw new Error('createBatchDraft requires at least one listingId');
        return append(fresh(input, [...input.listingIds], input.grantWindow));
      },
      markRequested: (id) => change(id, () => ({ status: 'pending', requestedAt: nowIso() })),
      markResponse: (id, status, evidence, notes, expires) =>
        change(id, () => ({
          status,
          respondedAt: nowIso(),
          ...(evidence !== undefined ? { permissionEvidence: evidence } : {}),
          ...(notes !== undefined ? { notes } : {}),
          ...(expires !== undefined ? { expiresAt: expires } : {}),
        })),
      bulkMarkStaleAsNoResponse: (ids) => {
        const wanted = new Set(ids);
        const now = nowIso();
        set((s) => ({
          permissions: s.permissions.map((r) =>
            wanted.has(r.id) && r.status === 'pending'
              ? { ...r, status: 'no_response', respondedAt: now, updatedAt: now }
              : r,
          ),
        }));
      },
      revoke: (id, reason) =>
        change(id, (r) => ({
          status: 'revoked_by_tq',
          ...(reason ? { notes: r.notes ? `${r.notes}\nRevoked: ${reason}` : `Revoked: ${reason}` } : {}),
        })),
      updatePermission: (id, changes) => change(id, () => changes),
      removePermission: (id) => set((s) => ({ permissions: s.permissions.filter((r) => r.id !== id) })),
      getPermission: (id) => get().permissions.find((r) => r.id === id),
      setPermissions: (permissions) => set({ permissions }),
      clearAll: () => set({ permissions: [] }),
      findByListing: (agentId, listingId) => findByListing(get().permissions, agentId, listingId),
      getApprovedForAgent: (agentId) =>
        get().permissions.filter((r) => r.agentId === agentId && r.status === 'approved'),
      getApprovedListingIds: (agentId) => approvedListingIds(get().permissions, agentId),
      getPending: (agentId) =>
        get().permissions.filter((r) => r.agentId === agentId && r.status === 'pending'),
      countRequestsToday: (agentId) => countRequestsToday(get().permissions, agentId),
      canRequestMore: (agentId) => countRequestsToday(get().permissions, agentId) < DAILY_REQUEST_LIMIT,
    };
  },
  (s) => ({ permissions: s.permissions }),
);
