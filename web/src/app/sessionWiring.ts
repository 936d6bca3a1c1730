// Per-session set-up: the event logger, the storage watch and the realtime channels follow the
// signed-in user and token.
import { adoptBackendConfig } from '../shared/config/settings';
import type { BackendConfigAnswer } from '../shared/ipc/api';
import { randomUuid } from '../shared/lib/uuid';

export interface WiredSession {
  userId: string;
  email: string | null;
  accessToken: string;
  anonKey: string;
  sessionId: string;
}

export interface RealtimeChannels {
  start(session: WiredSession): Promise<void>;
  stop(): void;
  updateToken(token: string): void;
}

export interface WiringDeps {
  getConfig: () => Promise<BackendConfigAnswer>;
  logger: {
    init(userId: string, sessionId: string, accessToken: string, anonKey?: string | null): void;
    log(
      action: string,
      category?: string,
      entityId?: string | null,
      metadata?: Record<string, unknown>,
    ): void;
    installGlobalHandlers(): void;
    updateToken(token: string): void;
    destroy(): void;
  };
  startStorageWatch: () => () => void;
  realtime: RealtimeChannels;
  /** Started in parallel once the anonymous key is known; failures are ignored. */
  onWired: readonly ((session: WiredSession) => Promise<unknown>)[];
  newSessionId?: () => string;
}

export class SessionWiring {
  private wiredFor: string | null = null;
  private generation = 0;
  private stopWatch: (() => void) | null = null;
  // The newest token, so a refresh while the set-up awaits the configuration is not lost.
  private token: string | null = null;

  constructor(private readonly deps: WiringDeps) {}

  get wiredUserId(): string | null {
    return this.wiredFor;
  }

  update(user: { id: string; email?: unknown } | null, accessToken: string | null): void {
    this.token = user ? accessToken : null;
    if (!user || !accessToken) {
      this.deps.realtime.stop();
      if (this.wiredFor !== null) this.unwire();
      return;
    }
    if (this.wiredFor === user.id) {
      // Same person, new token: only the token moves on.
      this.deps.logger.updateToken(accessToken);
      this.deps.realtime.updateToken(accessToken);
      return;
    }
    if (this.wiredFor !== null) {
      this.deps.realtime.stop();
      this.unwire();
    }
    void this.wire(user, accessToken);
  }

  private unwire(): void {
    this.wiredFor = null;
    this.generation += 1;
    this.stopWatch?.();
    this.stopWatch = null;
    this.deps.logger.destroy();
  }

  private async wire(user: { id: string; email?: unknown }, firstToken: string): Promise<void> {
    const generation = ++this.generation;
    this.wiredFor = user.id;
    const sessionId = (this.deps.newSessionId ?? randomUuid)();
    let anonKey = '';
    let configOk = false;
    try {
      const config = await this.deps.getConfig();
      adoptBackendConfig(config);
      anonKey = typeof config.supabaseAnonKey === 'string' ? config.supabaseAnonKey : '';
      configOk = true;
    } catch {
      // Without the configuration the logger starts without its key.
    }
    if (generation !== this.generation) return;
    const accessToken = this.token ?? firstToken;
    this.deps.logger.init(user.id, sessionId, accessToken, configOk && anonKey ? anonKey : undefined);
    this.deps.logger.log('auth.login', 'session', sessionId);
    this.deps.logger.installGlobalHandlers();
    this.stopWatch = this.deps.startStorageWatch();
    if (!anonKey) return;
    const session: WiredSession = {
      userId: user.id,
      email: typeof user.email === 'string' ? user.email : null,
      accessToken,
      anonKey,
      sessionId,
    };
    const tasks = [
      () => this.deps.realtime.start(session),
      ...this.deps.onWired.map((f) => () => f(session)),
    ];
    for (const task of tasks) {
      Promise.resolve()
        .then(task)
        .catch(() => {
          // Each of these is optional for the session.
        });
    }
  }
}
