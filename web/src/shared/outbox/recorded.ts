// The face of the outbox that screens use: run one marketplace mutation under a ledger row.
import { randomUuid } from '../lib/uuid';

export type OutboxKind = 'fb.post_listing' | 'fb.delete_listing' | 'fb.renew_listing' | 'fb.update_price';

/** Raised to a live caller when a mutation has used its five attempts. */
export class OutboxDeadLetterError extends Error {
  override name = 'OutboxDeadLetterError';
  constructor(
    readonly id: string,
    readonly kind: string,
    override readonly cause: unknown,
  ) {
    const message = cause instanceof Error ? cause.message : String(cause);
    super(
      `Mutation ${kind} (id=${id}) exhausted retries — moved to dead-letter. Inspect Settings → Failed Work to retry or discard. Underlying: ${message}`,
    );
  }
}

export interface RecordedOptions {
  /** Run with a fresh id and record nothing. */
  skipOutbox?: boolean;
  /** When the ledger cannot be written, run anyway instead of refusing. */
  bestEffortOutbox?: boolean;
}

export type RecordedRunner = <T>(
  kind: OutboxKind,
  payload: Record<string, unknown>,
  run: (id: string) => Promise<T>,
  options?: RecordedOptions,
) => Promise<T>;

// Until the ledger is installed the mutation runs once, unrecorded.
const unrecorded: RecordedRunner = (_kind, _payload, run) => run(randomUuid());

let runner: RecordedRunner = unrecorded;

export function installRecordedRunner(next: RecordedRunner | null): void {
  runner = next ?? unrecorded;
}

export const runRecorded: RecordedRunner = (kind, payload, run, options) =>
  runner(kind, payload, run, options);
