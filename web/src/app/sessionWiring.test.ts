import { SessionWiring, type WiringDeps } from './sessionWiring';

function deps(overrides: Partial<WiringDeps> = {}) {
  let n = 0;
  const logger = {
    init: vi.fn(),
    log: vi.fn(),
    installGlobalHandlers: vi.fn(),
    updateToken: vi.fn(),
    destroy: vi.fn(),
  };
  const realtime = { start: vi.fn(async () => {}), stop: vi.fn(), updateToken: vi.fn() };
  const onWired = vi.fn(async () => {});
  const stopWatch = vi.fn();
  const d: WiringDeps = {
    getConfig: async () => ({ supabaseAnonKey: 'anon', supabaseUrl: 'https://p.example' }),
    logger,
    realtime,
    startStorageWatch: () => stopWatch,
    onWired: [onWired],
    newSessionId: () => `session-${++n}`,
    ...overrides,
  };
  return { d, logger, realtime, onWired, stopWatch };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const alice = { id: 'alice', email: 'alice@example.com' };
const bob = { id: 'bob' };

describe('per-session wiring', () => {
  it('wires a session: logger with key, auth.login, handlers, storage watch, channels and optional work', async () => {
    const { d, logger, realtime, onWired } = deps();
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    expect(logger.init).toHaveBeenCalledWith('alice', 'session-1', 'tok-1', 'anon');
    expect(logger.log).toHaveBeenCalledWith('auth.login', 'session', 'session-1');
    expect(logger.installGlobalHandlers).toHaveBeenCalled();
    expect(realtime.start).toHaveBeenCalledWith(
      expect.objectContaining({ userId: 'alice', anonKey: 'anon' }),
    );
    expect(onWired).toHaveBeenCalledWith(
      expect.objectContaining({ email: 'alice@example.com', accessToken: 'tok-1' }),
    );
  });

  it('hands a refreshed token of the same user only to the logger and the channels', async () => {
    const { d, logger, realtime } = deps();
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    w.update(alice, 'tok-2');
    await settle();
    expect(logger.init).toHaveBeenCalledTimes(1);
    expect(logger.updateToken).toHaveBeenCalledWith('tok-2');
    expect(realtime.updateToken).toHaveBeenCalledWith('tok-2');
    expect(realtime.stop).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'one refresh', refreshes: ['tok-2'], configFails: false },
    { name: 'two refreshes', refreshes: ['tok-2', 'tok-3'], configFails: false },
    { name: 'a refresh and an unreadable configuration', refreshes: ['tok-2'], configFails: true },
  ])(
    'a token refreshed while the set-up awaits the configuration reaches everything: $name',
    async ({ refreshes, configFails }) => {
      let answer!: (ok: boolean) => void;
      const config = new Promise<boolean>((resolve) => (answer = resolve));
      const { d, logger, realtime, onWired } = deps({
        getConfig: async () => {
          if (!(await config)) throw new Error('Network error: refused');
          return { supabaseAnonKey: 'anon', supabaseUrl: 'https://p.example' };
        },
      });
      const w = new SessionWiring(d);
      w.update(alice, 'tok-1');
      for (const token of refreshes) w.update(alice, token);
      answer(!configFails);
      await settle();
      const latest = refreshes.at(-1)!;
      expect(logger.init).toHaveBeenCalledWith(
        'alice',
        'session-1',
        latest,
        configFails ? undefined : 'anon',
      );
      if (configFails) return expect(realtime.start).not.toHaveBeenCalled();
      expect(realtime.start).toHaveBeenCalledWith(expect.objectContaining({ accessToken: latest }));
      expect(onWired).toHaveBeenCalledWith(expect.objectContaining({ accessToken: latest }));
    },
  );

  it('wires nothing when the user signs out while the set-up awaits the configuration', async () => {
    let answer!: () => void;
    const config = new Promise<void>((resolve) => (answer = resolve));
    const { d, logger, realtime } = deps({
      getConfig: async () => {
        await config;
        return { supabaseAnonKey: 'anon', supabaseUrl: 'https://p.example' };
      },
    });
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    w.update(null, null);
    answer();
    await settle();
    expect(logger.init).not.toHaveBeenCalled();
    expect(realtime.start).not.toHaveBeenCalled();
  });

  it('wires a new session id when another user signs in, restarting the channels', async () => {
    const { d, logger, realtime } = deps();
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    w.update(bob, 'tok-b');
    await settle();
    expect(realtime.stop).toHaveBeenCalled();
    expect(logger.destroy).toHaveBeenCalledTimes(1);
    expect(logger.init).toHaveBeenLastCalledWith('bob', 'session-2', 'tok-b', 'anon');
    expect(realtime.start).toHaveBeenCalledTimes(2);
  });

  it('unwinds on sign-out and wires afresh on the next sign-in', async () => {
    const { d, logger, realtime, stopWatch } = deps();
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    w.update(null, null);
    expect(logger.destroy).toHaveBeenCalledTimes(1);
    expect(realtime.stop).toHaveBeenCalled();
    expect(stopWatch).toHaveBeenCalled();
    expect(w.wiredUserId).toBeNull();
    w.update(alice, 'tok-3');
    await settle();
    expect(logger.init).toHaveBeenLastCalledWith('alice', 'session-2', 'tok-3', 'anon');
  });

  it('starts the logger without a key when the configuration cannot be read, and nothing that needs one', async () => {
    const { d, logger, realtime, onWired } = deps({
      getConfig: () => Promise.reject('Command get_config not found'),
    });
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    expect(logger.init).toHaveBeenCalledWith('alice', 'session-1', 'tok-1', undefined);
    expect(realtime.start).not.toHaveBeenCalled();
    expect(onWired).not.toHaveBeenCalled();
  });

  it('ignores a failing optional step', async () => {
    const { d, logger } = deps({ onWired: [() => Promise.reject(new Error('offline'))] });
    const w = new SessionWiring(d);
    w.update(alice, 'tok-1');
    await settle();
    expect(logger.init).toHaveBeenCalled();
  });
});
