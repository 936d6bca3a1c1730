// Keeps the permissions file in step with the store: load once per page, then rewrite it whole
// after changes, one write at a time, retrying failed writes.
import { coveredListingIds, type PermissionRecord } from './permissionRecords';
import { permissionsFromCsv, permissionsToCsv } from './permissionsCsv';

export const WRITE_DELAY_MS = 300;
export const READ_RETRY_MS = 5_000;

export interface DiskSyncDeps {
  read: () => Promise<string>;
  write: (content: string) => Promise<void>;
  /** Keeps a copy of a file that did not read cleanly under a name of its own. */
  keepCopy: (name: string, content: string) => Promise<void>;
  getRecords: () => PermissionRecord[];
  setRecords: (records: PermissionRecord[]) => void;
  subscribe: (listener: (records: PermissionRecord[]) => void) => () => void;
}

let loadedThisPage = false;
// A file with rows we could not read; it is copied aside before the first rewrite drops them.
let damagedText: string | null = null;

export function resetDiskSyncForTests(): void {
  loadedThisPage = false;
  damagedText = null;
}

export function damagedCopyName(now: Date = new Date()): string {
  return `permissions-log-damaged-${now.toISOString().replace(/[:.]/g, '-')}.csv`;
}

// The file holds neither the grant window nor, in older files, a batch's other listings.
function withStoredFields(
  fromFile: PermissionRecord,
  stored: PermissionRecord | undefined,
): PermissionRecord {
  if (!stored) return fromFile;
  const fileIds = coveredListingIds(fromFile);
  const storedIds = coveredListingIds(stored);
  const listingIds =
    fileIds.length === 1 && storedIds.length > 1 && storedIds.includes(fromFile.listingId)
      ? storedIds
      : fileIds;
  return { ...fromFile, listingIds, grantWindow: fromFile.grantWindow ?? stored.grantWindow };
}

/** Reads the file into the store; false when the read failed, so the file must not be rewritten yet. */
export async function loadPermissionsFromDisk(
  deps: Pick<DiskSyncDeps, 'read' | 'getRecords' | 'setRecords'>,
): Promise<boolean> {
  if (loadedThisPage) return true;
  let text: string;
  try {
    text = await deps.read();
  } catch (error) {
    console.error('[cross-brokerage] failed to load permissions from disk:', error);
    return false;
  }
  loadedThisPage = true;
  if (typeof text !== 'string' || text.trim() === '') return true;
  const { records, skipped } = permissionsFromCsv(text);
  if (skipped > 0) damagedText = text;
  const stored = new Map(deps.getRecords().map((r) => [r.id, r]));
  const fromFile = new Set(records.map((r) => r.id));
  deps.setRecords([
    ...records.map((r) => withStoredFields(r, stored.get(r.id))),
    ...deps.getRecords().filter((r) => !fromFile.has(r.id)),
  ]);
  if (records.length > 0 || skipped > 0) {
    const extra = skipped > 0 ? ` (${skipped} rows skipped — check CSV for malformed entries)` : '';
    console.info(`[cross-brokerage] loaded ${records.length} permission records from disk${extra}`);
  }
  return true;
}

/** Starts the load and the watch; the returned function stops the watch. */
export function syncPermissionsWithDisk(deps: DiskSyncDeps): () => void {
  let stopped = false;
  let loaded = false;
  let pending: PermissionRecord[] | null = null;
  let busy = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const arm = (delay = WRITE_DELAY_MS) => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(fire, delay);
  };
  const load = async () => {
    loaded = await loadPermissionsFromDisk(deps);
    if (!loaded && !stopped) arm(READ_RETRY_MS);
  };
  // Throws when the copy fails, so the file keeps the rows until it is copied.
  const keepDamaged = async () => {
    if (damagedText === null) return;
    const text = damagedText;
    await deps.keepCopy(damagedCopyName(), text);
    if (damagedText === text) damagedText = null;
  };
  const write = async (list: PermissionRecord[]) => {
    try {
      await keepDamaged();
      await deps.write(permissionsToCsv(list));
    } catch (error) {
      console.error('[cross-brokerage] CSV write failed, will retry:', error);
      if (pending === null) pending = list;
      if (!stopped) arm();
    }
  };
  const fire = () => {
    timer = null;
    if (stopped) return;
    if (busy) return arm();
    busy = true;
    if (!loaded) {
      void load().finally(() => {
        busy = false;
        if (loaded && pending !== null && !stopped) arm();
      });
      return;
    }
    if (pending === null) {
      busy = false;
      return;
    }
    const list = pending;
    pending = null;
    void write(list).finally(() => {
      busy = false;
    });
  };

  let unsubscribe: (() => void) | null = null;
  busy = true;
  void load().finally(() => {
    busy = false;
    if (stopped) return;
    // Changes remembered while the file cannot be read wait for it to read.
    unsubscribe = deps.subscribe((records) => {
      pending = records;
      if (loaded) arm();
    });
  });

  return () => {
    stopped = true;
    unsubscribe?.();
    if (timer !== null) clearTimeout(timer);
  };
}
