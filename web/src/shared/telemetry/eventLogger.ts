// Rows of the backend's `event_log`, buffered in web storage and sent in batches.
import { APP_VERSION, getBackendProjectUrl } from '../config/settings';
import { isUuid, randomUuid } from '../lib/uuid';
import { STORED_KEYS } from '../stores/storedKeys';

export interface EventRow {
  id: string;
  user_id: string;
  session_id: string;
  action: string;
  entity_type?: string;
  entity_id?: string;
  metadata?: Record<string, unknown>;
  created_at: string;
  app_version: string;
}

export const MAX_BUFFERED_ROWS = 500;
export const FLUSH_AT_ROWS = 50;
export const FLUSH_INTERVAL_MS = 30_000;
export const ERROR_WINDOW_MS = 60_000;
export const ERRORS_PER_WINDOW = 5;

export interface EventLoggerDeps {
  storage: () => Storage;
  fetch: typeof fetch;
  sendBeacon: (url: string, body: Blob) => boolean;
  backendUrl: () => string;
}

const defaultDeps: EventLoggerDeps = {
  storage: () => localStorage,
  fetch: (...args) => fetch(...args),
  sendBeacon: (url, body) =>
    typeof navigator.sendBeacon === 'function' ? navigator.sendBeacon(url, body) : false,
  backendUrl: getBackendProjectUrl,
};

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message || error.name || 'Error';
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object') {
    try {
      return JSON.stringify(error).slice(0, 500);
    } catch {
      return '(non-serializable error)';
    }
  }
  return String(error);
}

export class EventLogger {
  private userId: string | null = null;
  private sessionId: string | null = null;
  private accessToken: string | null = null;
  private anonKey: string | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private unloadHandler: (() => void) | null = null;
  private flushing = false;
  private readonly errorWindows = new Map<string, { count: number; start: number }>();
  private globalHandlersInstalled = false;

  constructor(private readonly deps: EventLoggerDeps = defaultDeps) {}

  init(userId: string, sessionId: string, accessToken: string, anonKey?: string | null): void {
    this.userId = userId;
    this.sessionId = sessionId;
    this.accessToken = accessToken;
    if (anonKey) this.anonKey = anonKey;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = setInterval(() => void this.flush(), FLUSH_INTERVAL_MS);
    if (this.unloadHandler) window.removeEventListener('beforeunload', this.unloadHandler);
    this.unloadHandler = () => this.flushSync();
    window.addEventListener('beforeunload', this.unloadHandler);
  }

  get initialised(): boolean {
    return this.userId !== null;
  }

  updateToken(token: string): void {
    this.accessToken = token;
  }

  log(action: string, category?: string, entityId?: string | null, metadata?: Record<string, unknown>): void {
    if (!this.userId) return;
    const row: EventRow = {
      id: randomUuid(),
      user_id: this.userId,
      session_id: isUuid(this.sessionId) ? this.sessionId : randomUuid(),
      action,
      created_at: new Date().toISOString(),
      app_version: APP_VERSION,
    };
    if (category) row.entity_type = category;
    let meta = metadata;
    if (entityId !== undefined && entityId !== null && entityId !== '') {
      if (isUuid(entityId)) row.entity_id = entityId;
      else meta = { ...(meta ?? {}), entity_id_raw: entityId };
    }
    if (meta) row.metadata = meta;

    const buffer = this.readBuffer();
    buffer.push(row);
    const kept = buffer.length > MAX_BUFFERED_ROWS ? buffer.slice(buffer.length - MAX_BUFFERED_ROWS) : buffer;
    // Unguarded on purpose: a storage that refuses the write reaches the caller.
    this.deps.storage().setItem(STORED_KEYS.eventBuffer, JSON.stringify(kept));
    if (kept.length >= FLUSH_AT_ROWS) void this.flush();
  }

  async flush(): Promise<void> {
    if (this.flushing) return;
    const rows = this.readBuffer();
    const base = this.deps.backendUrl();
    if (rows.length === 0 || !this.accessToken || !base) return;
    this.flushing = true;
    try {
      // Rows taken out are never put back: a failed batch is dropped.
      this.writeBuffer([]);
      const response = await this.deps.fetch(`${base}/rest/v1/event_log`, {
        method: 'POST',
        headers: {
          apikey: this.anonKey ?? '',
          Authorization: `Bearer ${this.accessToken}`,
          'Content-Type': 'application/json',
          Prefer: 'return=minimal',
        },
        body: JSON.stringify(rows),
      });
      if (!response.ok) {
        const body = await response.text().catch(() => '');
        console.warn(
          '[EventLogger] Flush failed:',
          response.status,
          body.slice(0, 300),
          '— dropping',
          rows.length,
          'events',
        );
      }
    } catch {
      // Network failure: the rows are dropped silently.
    } finally {
      this.flushing = false;
    }
  }

  flushSync(): void {
    const rows = this.readBuffer();
    const base = this.deps.backendUrl();
    if (rows.length === 0 || !this.accessToken || !base) return;
    this.writeBuffer([]);
    const url = `${base}/rest/v1/event_log?apikey=${encodeURIComponent(this.anonKey ?? '')}`;
    try {
      this.deps.sendBeacon(url, new Blob([JSON.stringify(rows)], { type: 'application/json' }));
    } catch {
      // The page is going away; nothing more can be done.
    }
  }

  captureError(scope: string, error: unknown, context?: Record<string, unknown>): void {
    if (!this.userId) {
      console.warn(`[EventLogger] pre-init error in ${scope}:`, error);
      return;
    }
    const now = Date.now();
    const window_ = this.errorWindows.get(scope);
    if (!window_ || now - window_.start > ERROR_WINDOW_MS) {
      this.errorWindows.set(scope, { count: 1, start: now });
    } else {
      window_.count += 1;
      if (window_.count > ERRORS_PER_WINDOW) {
        if (window_.count === ERRORS_PER_WINDOW + 1) {
          this.log('error_capture_rate_limited', 'error', undefined, {
            scope,
            window_start: new Date(window_.start).toISOString(),
            errors_in_window: window_.count,
          });
        }
        return;
      }
    }
    const metadata: Record<string, unknown> = {
      scope,
      message: errorMessage(error).slice(0, 1000),
      name: error instanceof Error ? error.name : undefined,
      stack: error instanceof Error && error.stack ? error.stack.slice(0, 2000) : undefined,
    };
    if (context) metadata.context = context;
    this.log('error', 'error', undefined, metadata);
  }

  installGlobalHandlers(): void {
    if (this.globalHandlersInstalled) return;
    this.globalHandlersInstalled = true;
    window.addEventListener('error', (event) => {
      this.captureError('window.error', event.error ?? event.message, {
        filename: event.filename,
        lineno: event.lineno,
        colno: event.colno,
      });
    });
    window.addEventListener('unhandledrejection', (event) => {
      this.captureError('window.unhandledrejection', event.reason);
    });
  }

  getBufferStats(): { entryCount: number; byteSize: number } {
    const raw = this.readRaw() ?? '[]';
    return { entryCount: this.readBuffer().length, byteSize: raw.length };
  }

  destroy(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (this.unloadHandler) window.removeEventListener('beforeunload', this.unloadHandler);
    this.unloadHandler = null;
    this.flushSync();
  }

  private readRaw(): string | null {
    try {
      return this.deps.storage().getItem(STORED_KEYS.eventBuffer);
    } catch {
      return null;
    }
  }

  private readBuffer(): EventRow[] {
    try {
      const parsed: unknown = JSON.parse(this.readRaw() ?? '[]');
      return Array.isArray(parsed) ? (parsed as EventRow[]) : [];
    } catch {
      return [];
    }
  }

  private writeBuffer(rows: EventRow[]): void {
    try {
      this.deps.storage().setItem(STORED_KEYS.eventBuffer, JSON.stringify(rows));
    } catch {
      // An empty buffer that cannot be written only means rows may be sent twice.
    }
  }
}

export const eventLogger = new EventLogger();
