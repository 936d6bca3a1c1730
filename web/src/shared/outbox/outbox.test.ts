import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShell } from '../../test/fakeShell';
import { addFakeStore, type FakeStoreFiles } from '../../test/fakeStore';
import { keyValueStore } from '../ipc/plugins';
import { setShellForTests } from '../ipc/shell';
import { jsonCopy, Outbox, OUTBOX_FILE, replayDueAt, type OutboxRow } from './outbox';
import { OutboxPump } from './pump';
import { OutboxDeadLetterError } from './recorded';

const T0 = 1_800_000_000_000;
let shell: FakeShell;
let files: FakeStoreFiles;
let now: number;
let outbox: Outbox;

const file = () => files.file(OUTBOX_FILE);
const row = (id: string) => file().get(id) as OutboxRow;

function seed(id: string, fields: Partial<OutboxRow>): void {
  file().set(id, {
    id,
    kind: 'fb.renew_listing',
    payload: { listing_id: id },
    status: 'pending',
    attempts: 0,
    created_at: T0,
    updated_at: T0,
    completed_at: null,
    response: null,
    last_error: null,
    ...fields,
  });
}

beforeEach(() => {
  shell = new FakeShell();
  files = addFakeStore(shell);
  setShellForTests(shell);
  now = T0;
  outbox = new Outbox({ store: keyValueStore(OUTBOX_FILE), now: () => now, random: () => 0 });
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setShellForTests(null);
  vi.useRealTimers();
});

describe('runRecorded', () => {
  it('records the row before the run, hands its id to the run and keeps a JSON copy of the result', async () => {
    let seenDuringRun: OutboxRow | undefined;
    const result = await outbox.runRecorded('fb.renew_listing', { listing_id: '9' }, async (id) => {
      seenDuringRun = { ...row(id) };
      now += 50;
      return { success: true, at: new Date(T0), id };
    });
    expect(seenDuringRun).toMatchObject({ status: 'in_flight', attempts: 1, kind: 'fb.renew_listing' });
    const stored = row(result.id);
    expect(stored).toMatchObject({
      status: 'completed',
      attempts: 1,
      created_at: T0,
      updated_at: T0 + 50,
      completed_at: T0 + 50,
      last_error: null,
      response: { success: true, at: new Date(T0).toISOString(), id: result.id },
    });
    // The caller gets the run's own value, not the copy.
    expect(result.at).toBeInstanceOf(Date);
  });

  it('leaves a failed run "failed" and rethrows its own error', async () => {
    const cause = 'Extension did not respond within 60s';
    await expect(
      outbox.runRecorded('fb.delete_listing', { listing_id: '1' }, () => Promise.reject(cause)),
    ).rejects.toBe(cause);
    const [failed] = [...file().values()] as OutboxRow[];
    expect(failed).toMatchObject({ status: 'failed', attempts: 1, last_error: cause, completed_at: null });
  });

  it('raises OutboxDeadLetterError to a live caller whose run used the fifth attempt', async () => {
    // A live run starts at attempt 1, so the ledger is primed through the store to show the edge.
    const store = keyValueStore(OUTBOX_FILE);
    const primed = new Outbox({
      store: {
        ...store,
        get: async (k) => {
          const r = (await store.get(k)) as OutboxRow | undefined;
          return r && r.status === 'pending' ? { ...r, attempts: 4 } : r;
        },
      },
      now: () => now,
    });
    const cause = new Error('timeout');
    const error = await primed
      .runRecorded('fb.renew_listing', { listing_id: '7' }, () => Promise.reject(cause))
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(OutboxDeadLetterError);
    const dead = error as OutboxDeadLetterError;
    expect(dead.kind).toBe('fb.renew_listing');
    expect(dead.cause).toBe(cause);
    expect(dead.message).toBe(
      `Mutation fb.renew_listing (id=${dead.id}) exhausted retries — moved to dead-letter. Inspect Settings → Failed Work to retry or discard. Underlying: timeout`,
    );
    expect(row(dead.id)).toMatchObject({ status: 'dead_letter', attempts: 5, completed_at: T0 });
  });

  it('refuses to run unrecorded unless asked, and records nothing with skipOutbox', async () => {
    shell.on('plugin:store|set', () => {
      throw 'disk full';
    });
    const run = vi.fn(async (id: string) => id);
    await expect(outbox.runRecorded('fb.renew_listing', {}, run)).rejects.toThrow(
      'Outbox record() failed for kind=fb.renew_listing. If this is non-critical, pass { bestEffortOutbox: true }. Underlying error: disk full',
    );
    expect(run).not.toHaveBeenCalled();

    const id = await outbox.runRecorded('fb.renew_listing', {}, run, { bestEffortOutbox: true });
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(console.error).toHaveBeenCalledWith(
      '[outbox] record() failed for fb.renew_listing — proceeding without ledger',
      'disk full',
    );

    const setsBefore = shell.callsOf('plugin:store|set').length;
    await outbox.runRecorded('fb.post_listing', {}, run, { skipOutbox: true });
    expect(shell.callsOf('plugin:store|set')).toHaveLength(setsBefore);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('reports a run that succeeded as succeeded even when the completion cannot be written', async () => {
    let writes = 0;
    const store = keyValueStore(OUTBOX_FILE);
    const flaky = new Outbox({
      store: {
        ...store,
        set: async (k, v) => {
          writes += 1;
          if (writes === 3) throw new Error('store closed');
          await store.set(k, v);
        },
      },
      now: () => now,
      random: () => 0,
    });
    const result = await flaky.runRecorded('fb.delete_listing', { listing_id: '3' }, async (id) => id);
    expect(row(result).status).toBe('in_flight');
    // Not replayed in this page load: the mutation already happened here.
    expect(await flaky.dueRows()).toEqual([]);
  });
});

describe('jsonCopy', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    ['undefined', undefined, null],
    ['a plain record', { a: [1, 'x'] }, { a: [1, 'x'] }],
    ['a circular record', circular, { __not_serializable: true, type: 'Object' }],
    ['a big integer', 10n, { __not_serializable: true, type: 'BigInt' }],
    ['a function', () => 1, { __not_serializable: true, type: 'function' }],
  ])('%s', (_name, value, expected) => {
    expect(jsonCopy(value)).toEqual(expected);
  });
});

describe('replayDueAt', () => {
  it.each([
    [0, 0, 5_000],
    [1, 0, 5_000],
    [2, 0, 10_000],
    [2, 0.999_999, 12_499.997_5],
    [5, 0, 80_000],
    [30, 0, 1_800_000],
  ])('attempts %i, jitter draw %d → %d ms after the update', (attempts, r, wait) => {
    expect(replayDueAt({ updated_at: T0, attempts }, () => r)).toBeCloseTo(T0 + wait, 3);
  });
});

describe('ledger operations', () => {
  it('counts rows by status, lists them and skips damaged entries without touching them', async () => {
    seed('p', {});
    seed('f', { status: 'failed', attempts: 1 });
    seed('d', { status: 'dead_letter', attempts: 5 });
    seed('c', { status: 'completed', attempts: 1 });
    file().set('junk', { hello: 'world' });
    file().set('text', 'not a row');
    expect(await outbox.size()).toEqual({
      pending: 1,
      in_flight: 0,
      failed: 1,
      dead_letter: 1,
      completed: 1,
      total: 4,
    });
    expect((await outbox.listUnfinished()).map((r) => r.id)).toEqual(['p', 'f']);
    expect((await outbox.listDeadLetters()).map((r) => r.id)).toEqual(['d']);
    expect(file().get('junk')).toEqual({ hello: 'world' });
  });

  it('retries only dead letters, and discards rows', async () => {
    seed('d', { status: 'dead_letter', attempts: 5, completed_at: T0, last_error: 'x' });
    seed('c', { status: 'completed' });
    now = T0 + 1_000;
    expect(await outbox.retryDeadLetter('d')).toBe(true);
    expect(row('d')).toMatchObject({
      status: 'pending',
      attempts: 0,
      updated_at: T0 + 1_000,
      completed_at: null,
      last_error: null,
    });
    expect(await outbox.retryDeadLetter('d')).toBe(false);
    expect(await outbox.retryDeadLetter('c')).toBe(false);
    expect(await outbox.retryDeadLetter('missing')).toBe(false);
    await outbox.discardRow('c');
    expect(file().has('c')).toBe(false);
  });

  it('does not bring back a row discarded while it ran', async () => {
    const id = outbox.runRecorded('fb.renew_listing', { listing_id: '1' }, async (rowId) => {
      await outbox.discardRow(rowId);
      return rowId;
    });
    await expect(id).resolves.toBeTypeOf('string');
    expect(file().size).toBe(0);
  });
});

describe('OutboxPump', () => {
  function pumpWith(kinds: string[] = ['fb.renew_listing']) {
    const replayed: string[] = [];
    for (const kind of kinds)
      outbox.registerReplayHandler(kind, async (_payload, id) => {
        replayed.push(id);
        return { ok: true };
      });
    return { pump: new OutboxPump(outbox), replayed };
  }

  it('replays fifteen pending rows ten at the first tick and five at the next', async () => {
    vi.useFakeTimers({ now: T0 });
    for (let i = 0; i < 15; i++) seed(`r${String(i).padStart(2, '0')}`, { created_at: T0 + i });
    const { pump, replayed } = pumpWith();
    await pump.tick();
    expect(replayed).toHaveLength(10);
    expect(console.info).toHaveBeenCalledWith('[outbox-pump] Tick: replaying 10 of 15 due row(s).');
    await pump.tick();
    expect(replayed).toHaveLength(15);
    expect(new Set(replayed).size).toBe(15);
    expect((await outbox.size()).completed).toBe(15);
  });

  it('boot replay resumes the oldest ten unfinished rows, skipping failed rows not yet due', async () => {
    seed('new', { created_at: T0 + 5 });
    seed('old', { created_at: T0 + 1 });
    seed('left-in-flight', { status: 'in_flight', attempts: 1, created_at: T0 + 2 });
    seed('backing-off', { status: 'failed', attempts: 2, updated_at: T0, created_at: T0 });
    now = T0 + 9_999;
    const { pump, replayed } = pumpWith();
    await pump.bootReplay();
    expect(replayed).toEqual(['old', 'left-in-flight', 'new']);
    expect(console.warn).toHaveBeenCalledWith(
      '[outbox-pump] Boot replay: 4 unfinished mutation(s) found. Resuming through registered replay handlers.',
    );
    now = T0 + 10_000;
    await pump.tick();
    expect(replayed).toContain('backing-off');
  });

  it('logs an empty boot replay, and leaves rows of an unregistered kind unchanged', async () => {
    const { pump } = pumpWith([]);
    await pump.bootReplay();
    expect(console.info).toHaveBeenCalledWith('[outbox-pump] Boot replay: nothing pending.');
    seed('x', { kind: 'fb.mark_sold' });
    const before = { ...row('x') };
    await pump.tick();
    expect(row('x')).toEqual(before);
    expect(console.warn).toHaveBeenCalledWith(
      '[outbox] No replay handler for kind=fb.mark_sold (id=x). Skipping — register a handler if this kind should be replayable.',
    );
  });

  it('never replays a row whose live run is still in progress', async () => {
    const { pump, replayed } = pumpWith();
    let finish: (v: string) => void = () => {};
    const live = outbox.runRecorded(
      'fb.renew_listing',
      { listing_id: '1' },
      () => new Promise<string>((ok) => (finish = ok)),
    );
    await vi.waitFor(() => expect([...file().values()]).toHaveLength(1));
    await pump.tick();
    expect(replayed).toEqual([]);
    finish('done');
    await expect(live).resolves.toBe('done');
  });

  it('turns a retried dead letter back into work at the next tick', async () => {
    seed('d', { status: 'dead_letter', attempts: 5, completed_at: T0 });
    const { pump, replayed } = pumpWith();
    await pump.tick();
    expect(replayed).toEqual([]);
    await outbox.retryDeadLetter('d');
    await pump.tick();
    expect(replayed).toEqual(['d']);
    expect(row('d')).toMatchObject({ status: 'completed', attempts: 1 });
  });

  it('replays a failing handler five times in all, then leaves the dead letter alone', async () => {
    outbox.registerReplayHandler('fb.renew_listing', () => Promise.reject(new Error('offline')));
    const pump = new OutboxPump(outbox);
    seed('r', {});
    for (let i = 0; i < 8; i++) {
      now += 2_000_000;
      await pump.tick();
    }
    expect(row('r')).toMatchObject({ status: 'dead_letter', attempts: 5, last_error: 'offline' });
  });

  it('runs on its timers: boot replay at start, a tick every 30 s, collection hourly; start twice is once', async () => {
    vi.useFakeTimers({ now: T0 });
    const day = 86_400_000;
    seed('old-done', { status: 'completed', completed_at: T0 - 8 * day });
    seed('recent-done', { status: 'completed', completed_at: T0 - 6 * day });
    seed('ancient-dead', { status: 'dead_letter', completed_at: T0 - 80 * day });
    const { pump, replayed } = pumpWith();
    pump.start();
    pump.start();
    expect(console.info).toHaveBeenCalledWith(
      '[outbox-pump] Started (pump=30s, gc=3600s). Registered kinds: fb.renew_listing',
    );
    expect(console.info).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    seed('later', { created_at: T0 });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(replayed).toEqual(['later']);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(file().has('old-done')).toBe(false);
    expect(file().has('recent-done')).toBe(true);
    expect(file().has('ancient-dead')).toBe(true);
    expect(console.info).toHaveBeenCalledWith('[outbox-pump] GC: removed 1 old completed row(s).');
    pump.stop();
  });

  it('logs store failures and tries again at the next tick', async () => {
    const replayed: unknown[] = [];
    seed('r', {});
    shell.on('plugin:store|load', () => {
      throw 'store unavailable';
    });
    const fresh = new Outbox({ store: keyValueStore(OUTBOX_FILE), now: () => now });
    fresh.registerReplayHandler('fb.renew_listing', async (_p, id) => replayed.push(id));
    const p = new OutboxPump(fresh);
    await p.tick();
    expect(console.error).toHaveBeenCalledWith('[outbox-pump] Tick errored:', 'store unavailable');
    addFakeStore(shell).files.set(OUTBOX_FILE, file());
    await p.tick();
    expect(replayed).toEqual(['r']);
  });
});
