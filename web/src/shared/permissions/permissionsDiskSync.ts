// Keeps the permissions file in step with the store: load once per page, then rewrite it whole
// after changes, one write at a time, retrying failed writes.
import { permissionsFromCsv, permissionsToCsv } from './permissionsCsv';
import type { PermissionRecord } from './permissionRecords';

export const WRITE_DELAY_MS = 300;

export interface DiskSyncDeps {
  read: () => Promise<string>;
  write: (content: string) => Promise<void>;
  getRecords: () => PermissionRecord[];
  setRecords: (records: PermissionRecord[]) => void;
  subscribe: (listener: (records: PermissionRecord[]) => void) => () => void;
}

let loadedThisPage = false;

export function resetDiskSyncForTests(): void {
  loadedThisPage = false;
}

export async function loadPermissionsFromDisk(
  deps: Pick<DiskSyncDeps, 'read' | 'getRecords' | 'setRecords'>,
) {
  if (loadedThisPage) return;
  loadedThisPage = true;
  let text: string;
  try {
    text = await deps.read();
  } catch (error) {
    console.error('[cross-brokerage] failed to load permissions from disk:', error);
    return;
  }
  if (typeof text !== 'string' || text.trim() === '') return;
  const { records, skipped } = permissionsFromCsv(text);
  const fromFile = new Set(records.map((r) => r.id));
  deps.setRecords([...records, ...deps.getRecords().filter((r) => !fromFile.has(r.id))]);
  if (records.length > 0 || skipped > 0) {
    const extra = skipped > 0 ? ` (${skipped} rows skipped — check CSV for malformed entries)` : '';
    console.info(`[cross-brokerage] loaded ${records.length} permission records from disk${extra}`);
  }
}

/** Starts the load and the watch; the returned function stops the watch. */
export function syncPermissionsWithDisk(deps: DiskSyncDeps): () => void {
  let stopped = false;
  let pending: PermissionRecord[] | null = null;
  let writing = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unsubscribe: (() => void) | null = null;

  const arm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(fire, WRITE_DELAY_MS);
  };
  const fire = () => {
    timer = null;
    if (stopped) return;
    if (writing) return arm();
    if (pending === null) return;
    const list = pending;
    pending = null;
    writing = true;
    deps.write(permissionsToCsv(list)).then(
      () => {
        writing = false;
      },
      (error: unknown) => {
        writing = false;
        console.error('[cross-brokerage] CSV write failed, will retry:', error);
        if (pending === null) pending = list;
        if (!stopped) arm();
      },
    );
  };

  void loadPermissionsFromDisk(deps).then(() => {
    if (stopped) return;
    unsubscribe = deps.subscribe((records) => {
      pending = records;
      arm();
    });
  });

  return () => {
    stopped = true;
    unsubscribe?.();
    if (timer !== null) clearTimeout(timer);
  };
}
