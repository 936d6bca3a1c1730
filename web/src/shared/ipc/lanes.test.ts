import {
  Lane,
  LANE_SETTINGS,
  laneStats,
  resetLanesForTests,
  runInLane,
  TimeoutError,
  withTimeout,
} from './lanes';

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  resetLanesForTests();
});
afterEach(() => vi.useRealTimers());

describe('request lanes', () => {
  it('have the fixed concurrency and time-out of each kind of call', () => {
    expect(LANE_SETTINGS).toEqual({
      fbPosting: { concurrency: 1, timeoutMs: 240_000 },
      fbRead: { concurrency: 2, timeoutMs: 20_000 },
      aiGen: { concurrency: 2, timeoutMs: 120_000 },
      supabaseRead: { concurrency: 4, timeoutMs: 30_000 },
      supabaseWrite: { concurrency: 2, timeoutMs: 15_000 },
      sidecarIpc: { concurrency: 8, timeoutMs: 20_000 },
    });
  });

  it('start at most `concurrency` tasks and the waiting ones in arrival order', async () => {
    const lane = new Lane(2, 10_000);
    const started: number[] = [];
    const gates = [0, 1, 2, 3].map(() => deferred());
    const results = gates.map((gate, i) =>
      lane.add(() => {
        started.push(i);
        return gate.promise;
      }),
    );
    await flush();
    expect(started).toEqual([0, 1]);
    expect(lane.stats()).toEqual({ running: 2, waiting: 2 });

    gates[1]!.resolve('b');
    await flush();
    expect(started).toEqual([0, 1, 2]);
    gates[0]!.resolve('a');
    await flush();
    expect(started).toEqual([0, 1, 2, 3]);
    gates[2]!.resolve('c');
    gates[3]!.resolve('d');
    await expect(Promise.all(results)).resolves.toEqual(['a', 'b', 'c', 'd']);
    expect(lane.stats()).toEqual({ running: 0, waiting: 0 });
  });

  it('time a task out from its start, not from its queuing, and free its slot at once', async () => {
    const first = deferred();
    const second = deferred();
    let secondStarted = -1;
    const t0 = Date.now();
    const a = runInLane('fbPosting', () => first.promise);
    const b = runInLane('fbPosting', () => {
      secondStarted = Date.now();
      return second.promise;
    });
    await vi.advanceTimersByTimeAsync(100_000);
    first.resolve('posted');
    await flush();
    await expect(a).resolves.toBe('posted');
    expect(secondStarted - t0).toBe(100_000);

    // The second task's 240 s count only from its own start.
    await vi.advanceTimersByTimeAsync(239_999);
    expect(laneStats('fbPosting').running).toBe(1);
    const bError = b.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1);
    const error = await bError;
    expect(error).toBeInstanceOf(TimeoutError);
    expect((error as Error).message).toBe('Task timed out after 240000ms (queue has 1 running, 0 waiting)');
    expect(laneStats('fbPosting')).toEqual({ running: 0, waiting: 0 });

    // The late answer of the timed-out call is dropped.
    second.resolve('late');
    await flush();
  });

  it('let the next task start when a task times out', async () => {
    const hung = deferred();
    const timedOut = runInLane('fbPosting', () => hung.promise).catch((e: unknown) => e);
    const next = runInLane('fbPosting', () => Promise.resolve('next'));
    await vi.advanceTimersByTimeAsync(240_000);
    expect(await timedOut).toBeInstanceOf(TimeoutError);
    expect(((await timedOut) as Error).message).toBe(
      'Task timed out after 240000ms (queue has 1 running, 1 waiting)',
    );
    await expect(next).resolves.toBe('next');
  });

  it('free the slot of a rejected task at once', async () => {
    const failed = runInLane('fbPosting', () => Promise.reject('Extension not connected'));
    const next = runInLane('fbPosting', () => Promise.resolve(2));
    await expect(failed).rejects.toBe('Extension not connected');
    await expect(next).resolves.toBe(2);
  });

  it('treat a task that throws before its promise as a rejection', async () => {
    const thrown = runInLane('aiGen', () => {
      throw new Error('bad');
    });
    await expect(thrown).rejects.toThrow('bad');
    expect(laneStats('aiGen').running).toBe(0);
  });

  it.each([
    ['a marketplace sync of 60 s under its own 90 s', 'fbRead', 90_000, 60_000, 'ok'],
    ['a sign-in of 20 s under its own 30 s in the 15 s lane', 'supabaseWrite', 30_000, 20_000, 'ok'],
    ['a model download of ten minutes without a limit', 'sidecarIpc', null, 600_000, 'ok'],
  ] as const)('let a task carry its own limit: %s', async (_name, lane, own, takes, expected) => {
    const result = runInLane(
      lane,
      () => new Promise((resolve) => setTimeout(() => resolve('ok'), takes)),
      own,
    );
    await vi.advanceTimersByTimeAsync(takes);
    await expect(result).resolves.toBe(expected);
  });

  it('reject a marketplace sync that outlasts its own 90 s', async () => {
    const result = runInLane('fbRead', () => new Promise(() => {}), 90_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(89_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(((await result) as Error).message).toBe(
      'Task timed out after 90000ms (queue has 1 running, 0 waiting)',
    );
  });

  it('still bound tasks with their own limit by the lane concurrency', async () => {
    const started: number[] = [];
    for (let i = 0; i < 3; i++) {
      void runInLane(
        'fbRead',
        () => {
          started.push(i);
          return new Promise(() => {});
        },
        90_000,
      ).catch(() => {});
    }
    await flush();
    expect(started).toEqual([0, 1]);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(started).toEqual([0, 1, 2]);
  });
});

describe('withTimeout', () => {
  it('rejects with the given message when the time passes first', async () => {
    const result = withTimeout(new Promise(() => {}), 30_000, 'too slow').catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(((await result) as Error).message).toBe('too slow');
  });

  it('passes the outcome through and clears its timer', async () => {
    await expect(withTimeout(Promise.resolve(1), 10, 'x')).resolves.toBe(1);
    await expect(withTimeout(Promise.reject('no'), 10, 'x')).rejects.toBe('no');
    expect(vi.getTimerCount()).toBe(0);
  });
});
