import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PermissionRecord } from './permissionRecords';
import { permissionsFromCsv, permissionsToCsv } from './permissionsCsv';
import {
  READ_RETRY_MS,
  resetDiskSyncForTests,
  syncPermissionsWithDisk,
  type DiskSyncDeps,
} from './permissionsDiskSync';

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

// The file answers each read with the next of `reads` (the last one repeats).
function harness(fileText: string | Error | (string | Error)[], initial: PermissionRecord[] = []) {
  let records = initial;
  const reads = Array.isArray(fileText) ? [...fileText] : [fileText];
  const listeners = new Set<(r: PermissionRecord[]) => void>();
  const writes: string[] = [];
  const events: string[] = [];
  const write = vi.fn(async (content: string) => {
    events.push('write');
    writes.push(content);
  });
  const keepCopy = vi.fn(async (name: string, _content: string) => {
    events.push(`copy ${name}`);
  });
  const deps: DiskSyncDeps = {
    read: () => {
      const answer = reads.length > 1 ? reads.shift()! : reads[0]!;
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
    write,
    keepCopy,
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
    keepCopy,
    events,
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

  it('logs a failed read and leaves the store alone', async () => {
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

describe('records that exist only in the file', () => {
  const onDisk = permissionsToCsv([{ ...record('f1'), notes: 'only on disk' }]);
  const idsIn = (text: string) => permissionsFromCsv(text).records.map((r) => r.id);

  it('does not rewrite the file while it cannot be read, and writes both once it reads', async () => {
    const h = harness([new Error('busy'), new Error('busy'), onDisk], [record('s1')]);
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    h.change([record('s1'), record('s2')]);
    await vi.advanceTimersByTimeAsync(READ_RETRY_MS);
    expect(h.write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(READ_RETRY_MS + 1_000);
    expect(h.records().map((r) => r.id)).toEqual(['f1', 's1', 's2']);
    expect(h.writes.length).toBeGreaterThan(0);
    expect(idsIn(h.writes.at(-1)!)).toEqual(['f1', 's1', 's2']);
    stop();
  });

  it.each([
    ['a header without requested_at', 'id,agent_id,listing_id,status\nf1,a1,L1,pending\n', []],
    ['a row with an unknown status', `${onDisk}f2,a1,L2,,,,maybe,2026-01-01,,,,,,,,\n`, ['f1']],
  ])('keeps a file with %s beside the new one before rewriting it', async (_case, text, loaded) => {
    const h = harness(text);
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.records().map((r) => r.id)).toEqual(loaded);
    h.change([...h.records(), record('s1')]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.events).toEqual([expect.stringMatching(/^copy permissions-log-damaged-[\w-]+\.csv$/), 'write']);
    expect(h.keepCopy.mock.calls[0]![1]).toBe(text);
    // Only the first rewrite needs the copy.
    h.change([record('s2')]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.keepCopy).toHaveBeenCalledTimes(1);
    stop();
  });

  it('leaves a damaged file in place while its copy cannot be made', async () => {
    const h = harness('id,status\nf1,pending\n');
    h.keepCopy.mockRejectedValueOnce(new Error('no space'));
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    h.change([record('s1')]);
    await vi.advanceTimersByTimeAsync(300);
    expect(h.write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.events).toEqual([expect.stringMatching(/^copy /), 'write']);
    stop();
  });
});

describe('batch approvals across a reload', () => {
  const batch = {
    ...record('b1'),
    listingId: 'L1',
    listingIds: ['L1', 'L2', 'L3'],
    status: 'approved' as const,
  };
  const olderFile =
    'id,agent_id,listing_id,listing_brokerage,listing_agent_name,listing_agent_email,status,requested_at\n' +
    'b1,a1,L1,,,,approved,2026-01-01T00:00:00.000Z\n';

  it.each([
    ['a file this page wrote, nothing stored', permissionsToCsv([batch]), []],
    ['an older file without the listing list, the record stored', olderFile, [batch]],
  ])('keeps every listing: %s', async (_case, text, stored) => {
    const h = harness(text, stored);
    const stop = syncPermissionsWithDisk(h.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.records().map((r) => r.listingIds)).toEqual([['L1', 'L2', 'L3']]);
    stop();
  });
});
