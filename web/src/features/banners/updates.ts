// Update rules: manifest versions, the updater card's check and install, the model banner's sizes.
import type { UpdaterEvent, UpdaterFound } from '../../shared/ipc/plugins';

/** True when `candidate` is a later version than `current`; anything unreadable is not newer. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const parse = (v: string): number[] | null => {
    const parts = v.replace(/^v/, '').split('.');
    const nums = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : NaN));
    return nums.some((n) => Number.isNaN(n)) ? null : nums;
  };
  const a = parse(candidate);
  const b = parse(current);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x > y) return true;
    if (x < y) return false;
  }
  return false;
}

export function formatBytes(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${Math.round(bytes / 1e6)} MB`;
  return `${bytes} B`;
}

export const FIRST_CHECK_MS = 8_000;
export const CHECK_TIMEOUT_MS = 15_000;
export const MIN_RECHECK_MS = 900_000;
export const RECHECK_SPREAD_MS = 4_500_000;
export const UPDATER_SOURCE = 'shell-updater';
export const INSTALL_FAILED_TEXT = "We couldn't finish the update. We'll try again automatically.";

/** 15 to 90 minutes, drawn afresh after every check. */
export function nextCheckDelay(random: () => number = Math.random): number {
  return MIN_RECHECK_MS + Math.floor(random() * (RECHECK_SPREAD_MS + 1));
}

export type CardPhase = 'idle' | 'available' | 'downloading' | 'installing' | 'error';
export interface CardState {
  phase: CardPhase;
  update: UpdaterFound | null;
  /** −1 while the size is unknown. */
  progress: number;
  error: string | null;
}
export const IDLE_CARD: CardState = { phase: 'idle', update: null, progress: 0, error: null };

export interface CheckReport {
  found: boolean;
  reason?: 'busy' | 'in-progress' | 'no-auth' | 'error' | 'up-to-date';
}

export interface UpdaterModule {
  check(options: { headers?: Record<string, string>; timeout?: number }): Promise<UpdaterFound | null>;
  downloadAndInstall(
    version: string,
    onEvent: (event: UpdaterEvent) => void,
    options?: { headers?: Record<string, string> },
  ): Promise<void>;
}

export interface UpdaterDeps {
  loadUpdater: () => Promise<UpdaterModule>;
  readToken: () => Promise<string | null>;
  log: (action: string, metadata: Record<string, unknown>) => void;
  capture: (action: string, error: unknown, metadata: Record<string, unknown>) => void;
  relaunch: () => Promise<void>;
  currentVersion: string;
}

/** The updater card's state machine; `onChange` sees every new state. */
export class UpdaterController {
  private state: CardState = IDLE_CARD;
  private running = false;

  constructor(
    private readonly deps: UpdaterDeps,
    private readonly onChange: (state: CardState) => void = () => {},
  ) {}

  get current(): CardState {
    return this.state;
  }

  private set(next: Partial<CardState>): void {
    this.state = { ...this.state, ...next };
    this.onChange(this.state);
  }

  /** Looks for an update; the answer is what a reporting check announces. */
  async check(): Promise<CheckReport> {
    if (this.running) return { found: false, reason: 'busy' };
    const { phase } = this.state;
    if (phase === 'downloading' || phase === 'installing' || phase === 'available')
      return { found: phase === 'available', reason: 'in-progress' };
    this.running = true;
    try {
      const updater = await this.deps.loadUpdater();
      const token = await this.deps.readToken();
      if (!token) return { found: false, reason: 'no-auth' };
      const update = await updater.check({
        headers: { Authorization: `Bearer ${token}` },
        timeout: CHECK_TIMEOUT_MS,
      });
      if (!update) return { found: false, reason: 'up-to-date' };
      this.set({ phase: 'available', update, error: null });
      this.deps.log('update.available', {
        latest: update.version,
        current: this.deps.currentVersion,
        source: UPDATER_SOURCE,
      });
      return { found: true };
    } catch (error) {
      this.deps.capture('update.check_failed', error, { source: UPDATER_SOURCE });
      return { found: false, reason: 'error' };
    } finally {
      this.running = false;
    }
  }

  async install(): Promise<void> {
    const update = this.state.update;
    if (!update) return;
    this.set({ phase: 'downloading', progress: 0, error: null });
    this.deps.log('update.install_clicked', { latest: update.version });
    let total = 0;
    let done = 0;
    try {
      const updater = await this.deps.loadUpdater();
      const token = await this.deps.readToken();
      const headers = token ? { Authorization: `Bearer ${token}` } : undefined;
      await updater.downloadAndInstall(
        update.version,
        (event) => {
          if (event.event === 'Started') {
            total = event.data?.contentLength ?? 0;
            done = 0;
            this.set({ progress: total === 0 ? -1 : 0 });
          } else if (event.event === 'Progress') {
            done += event.data?.chunkLength ?? 0;
            if (total > 0) this.set({ progress: Math.min(99, Math.round((done / total) * 100)) });
          } else if (event.event === 'Finished') {
            this.set({ progress: 100, phase: 'installing' });
          }
        },
        headers ? { headers } : {},
      );
    } catch (error) {
      this.set({ phase: 'error', error: INSTALL_FAILED_TEXT });
      this.deps.capture('update.install_failed', error, { latest: update.version });
      return;
    }
    this.deps.log('update.install_succeeded', { latest: update.version });
    try {
      await this.deps.relaunch();
    } catch (error) {
      // Installed: the next start runs the new version.
      console.warn('[updater] relaunch failed:', error);
    }
  }

  later(): void {
    this.set({ phase: 'idle', update: null });
    this.deps.log('update.dismissed', {});
  }
}
