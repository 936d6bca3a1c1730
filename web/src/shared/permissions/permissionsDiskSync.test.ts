import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PermissionRecord } from './permissionRecords';
import { permissionsFromCsv, permissionsToCsv } from './permissionsCsv';
import { resetDiskSyncForTests, syncPermissionsWithDisk, type DiskSyncDeps } from './permissionsDiskSync';

const record = (id: string): PermissionRecord => ({
  id,
  agentId: 'a1',
  listingId: `L-${id}`,
  listingIds: [`L-${id}`],
  listingBrokerage: '',
  listingAgentName: '',
  listingAgentEmail: '',
  status: 'pending',
  requestedAt: '2026-01-01T00:00:00.000Z',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
  notes: 'kept in storage',
});

function harness(fileText: string | Error, initial: PermissionRecord[] = []) {
  let records = initial;
  const listeners = new Set<(r: PermissionRecord[]) => void>();
  const writes: string[] = [];
  const write = vi.fn(async (content: string) => {
    writes.push(content);
  });
  const deps: DiskSyncDeps = {
    read: () => (fileText instanceof Error ? Promise.reject(fileText) : Promise.resolve(fileText)),
    write,
    getRecords: () => records,
    setRecords: (r) => {
      records = r;
      for (const l of listeners) l(r);
    },
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  return {
    deps,
    write,
    writes,
    records: () => records,
    change: (r: PermissionRecord[]) => deps.setRecords(r),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetDiskSyncForTests();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('syncPermissionsWithDisk', () => {
  it('loads the file once, putting file records first and keeping stored ones it lacks', async () => {
    const onDisk = { ...record('p1'), notes: 'from file' };
    const h = harness(permissionsToCsv([onDisk]), [record('p1'), record('p2')]);
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.records().map((r) => [r.id, r.notes])).toEqual([
      ['p1', 'from file'],
      ['p2', 'kept in storage'],
    ]);
    expect(console.info).toHaveBeenCalledWith('[cross-brokerage] loaded 1 permission records from disk');
    stop();
    // A second mount in the same page does not read again.
    const again = harness(permissionsToCsv([record('p9')]));
    syncPermissionsWithDisk(again.deps)();
    await vi.advanceTimersByTimeAsync(0);
    expect(again.records()).toEqual([]);
  });

  it('writes the latest list once after a burst of changes', async () => {
    const h = harness('');
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    h.change([record('a')]);
    await vi.advanceTimersByTimeAsync(100);
    h.change([record('a'), record('b')]);
    await vi.advanceTimersByTimeAsync(299);
    expect(h.write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.writes).toHaveLength(1);
    expect(permissionsFromCsv(h.writes[0]!).records.map((r) => r.id)).toEqual(['a', 'b']);
    stop();
  });

  it('retries a failed write and then writes the newest list, one write at a time', async () => {
    const h = harness('');
    let failures = 1;
    let inFlight = 0;
    let maxInFlight = 0;
    h.write.mockImplementation(async (content: string) => {
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      await new Promise((r) => setTimeout(r, 500));
      inFlight -= 1;
      if (failures-- > 0) throw new Error('disk full');
      h.writes.push(content);
    });
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    h.change([record('a')]);
    await vi.advanceTimersByTimeAsync(400); // write of [a] running
    h.change([record('a'), record('b')]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(console.error).toHaveBeenCalledWith(
      '[cross-brokerage] CSV write failed, will retry:',
      expect.any(Error),
    );
    expect(maxInFlight).toBe(1);
    expect(permissionsFromCsv(h.writes.at(-1)!).records.map((r) => r.id)).toEqual(['a', 'b']);
    stop();
  });

  it('counts a failed read as loaded and leaves the store alone', async () => {
    const h = harness(new Error('no access'), [record('p1')]);
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.records().map((r) => r.id)).toEqual(['p1']);
    expect(console.error).toHaveBeenCalledWith(
      '[cross-brokerage] failed to load permissions from disk:',
      expect.any(Error),
    );
    stop();
  });
});
