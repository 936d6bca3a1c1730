// What the Activity page reads and drives of posting work. The posting engine and the campaign store
// install their own through `installActivitySources`; until then the stored records are used directly.
import { ipc_api } from '../../shared/ipc/api';
import { STORE_NAMES, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';

export interface ActivityLock {
  type?: string;
  sourceName?: string;
  totalPosts?: number;
  listingAddresses?: Record<string, string>;
}

export interface ActivityCampaign {
  id: string;
  name?: string;
  status?: string;
  [key: string]: unknown;
}

export interface ActivitySources {
  readPostingLock: () => ActivityLock | null;
  cancelPostingBatch: () => void;
  readCampaigns: () => ActivityCampaign[];
  updateCampaign: (id: string, changes: Partial<ActivityCampaign>) => void;
  removeCampaign: (id: string) => void;
  /** Calls `listener` whenever the campaigns change elsewhere; answers the unsubscribe. */
  subscribeCampaigns: (listener: () => void) => () => void;
}

function storedLock(): ActivityLock | null {
  const value = readJson<unknown>(STORED_KEYS.postingLock, null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as ActivityLock) : null;
}

interface CampaignRecord {
  state?: { campaigns?: unknown; [key: string]: unknown };
  version?: number;
}

function storedCampaignRecord(): CampaignRecord {
  const record = readJson<CampaignRecord | null>(STORE_NAMES.campaigns, null);
  return record && typeof record === 'object' ? record : {};
}

function storedCampaigns(): ActivityCampaign[] {
  const list = storedCampaignRecord().state?.campaigns;
  return Array.isArray(list)
    ? list.filter((c): c is ActivityCampaign => !!c && typeof c === 'object' && typeof c.id === 'string')
    : [];
}

function writeCampaigns(campaigns: ActivityCampaign[]): void {
  const record = storedCampaignRecord();
  try {
    localStorage.setItem(
      STORE_NAMES.campaigns,
      JSON.stringify({ state: { ...(record.state ?? {}), campaigns }, version: record.version ?? 0 }),
    );
  } catch (error) {
    console.warn('[Activity] could not store campaigns:', error);
  }
}

const storedSources: ActivitySources = {
  readPostingLock: storedLock,
  cancelPostingBatch: () => {},
  readCampaigns: storedCampaigns,
  updateCampaign: (id, changes) =>
    writeCampaigns(
      storedCampaigns().map((c) =>
        c.id === id ? { ...c, ...changes, updatedAt: new Date().toISOString() } : c,
      ),
    ),
  removeCampaign: (id) => writeCampaigns(storedCampaigns().filter((c) => c.id !== id)),
  subscribeCampaigns: () => () => {},
};

let sources: ActivitySources = storedSources;

export function installActivitySources(next: Partial<ActivitySources> | null): void {
  sources = next ? { ...storedSources, ...next } : storedSources;
}

export function activitySources(): ActivitySources {
  return sources;
}

/** Stops the running batch: the engine's stop flag, then the extension; its answer does not matter. */
export function cancelRunningBatch(): void {
  sources.cancelPostingBatch();
  void ipc_api.cancelPostingViaExtension().catch(() => {});
}
