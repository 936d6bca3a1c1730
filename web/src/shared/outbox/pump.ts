// Replays unfinished outbox rows: once at page load, then on a fixed tick; collects old completed rows.
import { GC_INTERVAL_MS, MAX_ROWS_PER_TICK, PUMP_TICK_MS, type Outbox } from './outbox';

export class OutboxPump {
  private timers: ReturnType<typeof setInterval>[] = [];
  private started = false;

  constructor(private readonly outbox: Outbox) {}

  /** Starts the boot replay and the two timers; a second call does nothing. */
  start(): void {
    if (this.started) return;
    this.started = true;
    const kinds = this.outbox.registeredKinds();
    console.info(
      `[outbox-pump] Started (pump=${PUMP_TICK_MS / 1000}s, gc=${GC_INTERVAL_MS / 1000}s). Registered kinds: ${
        kinds.length > 0 ? kinds.join(', ') : '(none yet — they register at module load)'
      }`,
    );
    void this.bootReplay();
    this.timers.push(setInterval(() => void this.tick(), PUMP_TICK_MS));
    this.timers.push(setInterval(() => void this.collect(), GC_INTERVAL_MS));
  }

  stop(): void {
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    this.started = false;
  }

  async bootReplay(): Promise<void> {
    try {
      const rows = await this.outbox.listUnfinished();
      if (rows.length === 0) {
        console.info('[outbox-pump] Boot replay: nothing pending.');
        return;
      }
      console.warn(
        `[outbox-pump] Boot replay: ${rows.length} unfinished mutation(s) found. Resuming through registered replay handlers.`,
      );
      const first = [...rows].sort((a, b) => a.created_at - b.created_at).slice(0, MAX_ROWS_PER_TICK);
      for (const row of first) {
        if (!this.outbox.isDue(row)) continue;
        try {
          await this.outbox.replayRow(row);
        } catch (error) {
          console.error(`[outbox-pump] Boot replay of ${row.kind} threw unexpectedly:`, error);
        }
      }
    } catch (error) {
      console.error('[outbox-pump] Boot replay errored:', error);
    }
  }

  async tick(): Promise<void> {
    try {
      const due = await this.outbox.dueRows();
      if (due.length === 0) return;
      const k = Math.min(MAX_ROWS_PER_TICK, due.length);
      console.info(`[outbox-pump] Tick: replaying ${k} of ${due.length} due row(s).`);
      for (const row of due.slice(0, k)) {
        try {
          await this.outbox.replayRow(row);
        } catch (error) {
          console.error(`[outbox-pump] Tick replay of ${row.kind} threw unexpectedly:`, error);
        }
      }
    } catch (error) {
      console.error('[outbox-pump] Tick errored:', error);
    }
  }

  async collect(): Promise<void> {
    try {
      const n = await this.outbox.collectCompleted();
      if (n > 0) console.info(`[outbox-pump] GC: removed ${n} old completed row(s).`);
    } catch (error) {
      console.error('[outbox-pump] GC errored:', error);
    }
  }
}
