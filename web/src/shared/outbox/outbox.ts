// The durable ledger of marketplace mutations, kept in the shell's store file "outbox.json".
import type { KeyValueStore } from '../ipc/plugins';
import { errorText } from '../lib/errors';
import { randomUuid } from '../lib/uuid';
import { OutboxDeadLetterError, type RecordedOptions } from './recorded';

export const OUTBOX_FILE = 'outbox.json';
export const MAX_ATTEMPTS = 5;
export const PUMP_TICK_MS = 30_000;
export const MAX_ROWS_PER_TICK = 10;
export const BACKOFF_BASE_MS = 5_000;
export const BACKOFF_CAP_MS = 1_800_000;
export const COMPLETED_KEEP_MS = 604_800_000;
export const GC_INTERVAL_MS = 3_600_000;

export type OutboxStatus = 'pending' | 'in_flight' | 'failed' | 'dead_letter' | 'completed';
const STATUSES: readonly OutboxStatus[] = ['pending', 'in_flight', 'failed', 'dead_letter', 'completed'];

export interface OutboxRow {
  id: string;
  kind: string;
  payload: Record<string, unknown>;
  status: OutboxStatus;
  attempts: number;
  created_at: number;
  updated_at: number;
  completed_at: number | null;
  response: unknown;
  last_error: string | null;
}

export interface OutboxCounts {
  pending: number;
  in_flight: number;
  failed: number;
  dead_letter: number;
  completed: number;
  total: number;
}

export type ReplayHandler = (payload: unknown, id: string) => Promise<unknown>;

/** Thrown by a replay that cannot run yet (no one is signed in): the row waits, and it was no attempt. */
export class ReplayMustWait extends Error {
  override name = 'ReplayMustWait';
}

export interface OutboxDeps {
  store: KeyValueStore;
  now?: () => number;
  random?: () => number;
}

/** A row id: a random UUID, or a time-stamped random text where no UUID source exists. */
export function newRowId(): string {
  try {
    return randomUuid();
  } catch {
    return `fallback-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
  }
}

/** A JSON copy of a run's result; what cannot be copied is stored as a marker with its type. */
export function jsonCopy(value: unknown): unknown {
  if (value === undefined) return null;
  const type = value === null ? 'null' : ((value as object).constructor?.name ?? typeof value);
  try {
    const text = JSON.stringify(value);
    if (text === undefined) return { __not_serializable: true, type: typeof value };
    return JSON.parse(text) as unknown;
  } catch {
    return { __not_serializable: true, type };
  }
}

// Rows written by hand or by an older page may be damaged; they are skipped, never rewritten.
function isRow(value: unknown): value is OutboxRow {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.id === 'string' &&
    typeof r.kind === 'string' &&
    STATUSES.includes(r.status as OutboxStatus) &&
    typeof r.attempts === 'number' &&
    typeof r.created_at === 'number' &&
    typeof r.updated_at === 'number'
  );
}

/** When a failed row may run again: exponential back-off from its last update, plus up to 25 % jitter. */
export function replayDueAt(row: Pick<OutboxRow, 'updated_at' | 'attempts'>, random: () => number): number {
  const d = Math.min(BACKOFF_BASE_MS * 2 ** Math.max(0, row.attempts - 1), BACKOFF_CAP_MS);
  return row.updated_at + d + d * 0.25 * random();
}

export class Outbox {
  private readonly store: KeyValueStore;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly handlers = new Map<string, ReplayHandler>();
  // Rows whose run or replay is in progress in this page.
  private readonly active = new Set<string>();
  // Rows this page marked in flight: an "in_flight" left among them is not an earlier page's leftover.
  private readonly startedHere = new Set<string>();

  constructor(deps: OutboxDeps) {
    this.store = deps.store;
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
  }

  async record(kind: string, payload: Record<string, unknown>, id = newRowId()): Promise<string> {
    const now = this.now();
    const row: OutboxRow = {
      id,
      kind,
      payload,
      status: 'pending',
      attempts: 0,
      created_at: now,
      updated_at: now,
      completed_at: null,
      response: null,
      last_error: null,
    };
    await this.store.set(id, row);
    return id;
  }

  private async update(
    id: string,
    change: (row: OutboxRow) => Partial<OutboxRow>,
  ): Promise<OutboxRow | null> {
    const row = await this.store.get(id);
    // A row discarded meanwhile stays discarded.
    if (!isRow(row)) return null;
    const next = { ...row, ...change(row), updated_at: this.now() };
    await this.store.set(id, next);
    return next;
  }

  async markInFlight(id: string): Promise<void> {
    this.startedHere.add(id);
    await this.update(id, (row) => ({ status: 'in_flight', attempts: row.attempts + 1 }));
  }

  async markCompleted(id: string, response: unknown): Promise<void> {
    await this.update(id, () => ({
      status: 'completed',
      response,
      completed_at: this.now(),
      last_error: null,
    }));
  }

  /** The row's new status, or null when the row is gone. */
  async markFailed(id: string, error: unknown): Promise<OutboxStatus | null> {
    const row = await this.update(id, (r) =>
      r.attempts >= MAX_ATTEMPTS
        ? { status: 'dead_letter', completed_at: this.now(), last_error: errorText(error) }
        : { status: 'failed', completed_at: null, last_error: errorText(error) },
    );
    return row ? row.status : null;
  }

  async rows(): Promise<OutboxRow[]> {
    return (await this.store.entries()).map(([, value]) => value).filter(isRow);
  }

  async listUnfinished(): Promise<OutboxRow[]> {
    return (await this.rows()).filter(
      (r) => r.status === 'pending' || r.status === 'in_flight' || r.status === 'failed',
    );
  }

  async listDeadLetters(): Promise<OutboxRow[]> {
    return (await this.rows()).filter((r) => r.status === 'dead_letter');
  }

  async size(): Promise<OutboxCounts> {
    const counts: OutboxCounts = {
      pending: 0,
      in_flight: 0,
      failed: 0,
      dead_letter: 0,
      completed: 0,
      total: 0,
    };
    for (const row of await this.rows()) {
      counts[row.status] += 1;
      counts.total += 1;
    }
    return counts;
  }

  async discardRow(id: string): Promise<void> {
    await this.store.delete(id);
  }

  async retryDeadLetter(id: string): Promise<boolean> {
    const row = await this.store.get(id);
    if (!isRow(row) || row.status !== 'dead_letter') return false;
    await this.store.set(id, {
      ...row,
      status: 'pending',
      attempts: 0,
      updated_at: this.now(),
      completed_at: null,
      last_error: null,
    });
    return true;
  }

  async collectCompleted(age = COMPLETED_KEEP_MS): Promise<number> {
    const cutoff = this.now() - age;
    let removed = 0;
    for (const row of await this.rows()) {
      if (row.status === 'completed' && typeof row.completed_at === 'number' && row.completed_at < cutoff) {
        await this.store.delete(row.id);
        removed += 1;
      }
    }
    return removed;
  }

  registerReplayHandler(kind: string, handler: ReplayHandler): void {
    this.handlers.set(kind, handler);
  }

  registeredKinds(): string[] {
    return [...this.handlers.keys()];
  }

  isDue(row: OutboxRow): boolean {
    if (this.active.has(row.id)) return false;
    if (row.status === 'pending') return true;
    if (row.status === 'failed') return replayDueAt(row, this.random) <= this.now();
    return row.status === 'in_flight' && !this.startedHere.has(row.id);
  }

  async dueRows(): Promise<OutboxRow[]> {
    return (await this.rows()).filter((r) => this.isDue(r));
  }

  async runRecorded<T>(
    kind: string,
    payload: Record<string, unknown>,
    run: (id: string) => Promise<T>,
    options: RecordedOptions = {},
  ): Promise<T> {
    if (options.skipOutbox) return run(randomUuid());
    const id = newRowId();
    // Claimed before it is written, so a tick never sees the row unclaimed.
    this.active.add(id);
    try {
      try {
        await this.record(kind, payload, id);
      } catch (error) {
        if (options.bestEffortOutbox) {
          console.error(`[outbox] record() failed for ${kind} — proceeding without ledger`, error);
          return await run(randomUuid());
        }
        throw new Error(
          `Outbox record() failed for kind=${kind}. If this is non-critical, pass { bestEffortOutbox: true }. Underlying error: ${errorText(error)}`,
          { cause: error },
        );
      }
      let result: T;
      try {
        await this.markInFlight(id);
        result = await run(id);
      } catch (error) {
        let status: OutboxStatus | null = null;
        try {
          status = await this.markFailed(id, error);
        } catch (storeError) {
          console.error(`[outbox] markFailed() failed for ${kind} (id=${id}):`, storeError);
        }
        if (status === 'dead_letter') throw new OutboxDeadLetterError(id, kind, error);
        throw error;
      }
      // The mutation happened: a ledger write failing now must not report it as failed (and so
      // have it replayed a second time).
      try {
        await this.markCompleted(id, jsonCopy(result));
      } catch (storeError) {
        console.error(
          `[outbox] markCompleted() failed for ${kind} (id=${id}) after the mutation succeeded:`,
          storeError,
        );
      }
      return result;
    } finally {
      this.active.delete(id);
    }
  }

  /** Replays one row through its kind's handler; a handler's failure is recorded, never thrown. */
  async replayRow(row: OutboxRow): Promise<void> {
    const handler = this.handlers.get(row.kind);
    if (!handler) {
      console.warn(
        `[outbox] No replay handler for kind=${row.kind} (id=${row.id}). Skipping — register a handler if this kind should be replayable.`,
      );
      return;
    }
    if (this.active.has(row.id)) return;
    this.active.add(row.id);
    try {
      await this.markInFlight(row.id);
      let result: unknown;
      try {
        result = await handler(row.payload, row.id);
      } catch (error) {
        if (error instanceof ReplayMustWait) {
          console.info(`[outbox] Replay of ${row.kind} (id=${row.id}) waits: ${error.message}`);
          // Back as it was, attempts untouched; an earlier page's "in_flight" becomes plain pending.
          await this.update(row.id, () => ({
            status: row.status === 'in_flight' ? 'pending' : row.status,
            attempts: row.attempts,
            last_error: error.message,
          }));
          return;
        }
        console.warn(`[outbox] Replay of ${row.kind} (id=${row.id}) failed:`, error);
        await this.markFailed(row.id, error);
        return;
      }
      await this.markCompleted(row.id, jsonCopy(result));
    } finally {
      this.active.delete(row.id);
    }
  }
}
