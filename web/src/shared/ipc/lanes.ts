// Request lanes: first-in-first-out queues that bound how many calls of a kind are in flight and
// for how long each may run.

export type LaneName = 'fbPosting' | 'fbRead' | 'aiGen' | 'supabaseRead' | 'supabaseWrite' | 'sidecarIpc';

export const LANE_SETTINGS: Readonly<Record<LaneName, { concurrency: number; timeoutMs: number }>> = {
  fbPosting: { concurrency: 1, timeoutMs: 240_000 },
  fbRead: { concurrency: 2, timeoutMs: 20_000 },
  aiGen: { concurrency: 2, timeoutMs: 120_000 },
  supabaseRead: { concurrency: 4, timeoutMs: 30_000 },
  supabaseWrite: { concurrency: 2, timeoutMs: 15_000 },
  sidecarIpc: { concurrency: 8, timeoutMs: 20_000 },
};

/** How long sign-in and sign-up may take; their lane must not cut them earlier. */
export const SIGN_IN_TIMEOUT_MS = 30_000;

export class TimeoutError extends Error {
  override name = 'TimeoutError';
}

/** A task's own limit: a number of milliseconds, or null for no limit at all. */
export type TaskTimeout = number | null;

interface Job {
  task: () => Promise<unknown>;
  timeoutMs: TaskTimeout;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class Lane {
  private running = 0;
  private readonly waiting: Job[] = [];

  constructor(
    readonly concurrency: number,
    readonly timeoutMs: number,
  ) {}

  stats(): { running: number; waiting: number } {
    return { running: this.running, waiting: this.waiting.length };
  }

  add<T>(task: () => Promise<T>, timeoutMs?: TaskTimeout): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.waiting.push({
        task,
        timeoutMs: timeoutMs === undefined ? this.timeoutMs : timeoutMs,
        resolve: resolve as (value: unknown) => void,
        reject,
      });
      this.pump();
    });
  }

  private pump(): void {
    while (this.running < this.concurrency && this.waiting.length > 0) {
      this.start(this.waiting.shift()!);
    }
  }

  private start(job: Job): void {
    this.running += 1;
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (): boolean => {
      if (settled) return false;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      this.running -= 1;
      this.pump();
      return true;
    };
    // The limit counts from the task's start, not from its queuing.
    if (job.timeoutMs !== null) {
      const ms = job.timeoutMs;
      timer = setTimeout(() => {
        const { running, waiting } = this.stats();
        const error = new TimeoutError(
          `Task timed out after ${ms}ms (queue has ${running} running, ${waiting} waiting)`,
        );
        // The slot is freed now; the call runs on in the program and its late answer is dropped.
        if (finish()) job.reject(error);
      }, ms);
    }
    let outcome: Promise<unknown>;
    try {
      outcome = Promise.resolve(job.task());
    } catch (error) {
      outcome = Promise.reject(error);
    }
    outcome.then(
      (value) => {
        if (finish()) job.resolve(value);
      },
      (error: unknown) => {
        if (finish()) job.reject(error);
      },
    );
  }
}

function makeLanes(): Record<LaneName, Lane> {
  const lanes = {} as Record<LaneName, Lane>;
  for (const name of Object.keys(LANE_SETTINGS) as LaneName[]) {
    const { concurrency, timeoutMs } = LANE_SETTINGS[name];
    lanes[name] = new Lane(concurrency, timeoutMs);
  }
  return lanes;
}

let lanes = makeLanes();

export function runInLane<T>(lane: LaneName, task: () => Promise<T>, timeoutMs?: TaskTimeout): Promise<T> {
  return lanes[lane].add(task, timeoutMs);
}

export function laneStats(lane: LaneName): { running: number; waiting: number } {
  return lanes[lane].stats();
}

/** Fresh lanes for each test. */
export function resetLanesForTests(): void {
  lanes = makeLanes();
}

/** Rejects with `message` when the time passes first; the timer is cleared either way. */
export function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
