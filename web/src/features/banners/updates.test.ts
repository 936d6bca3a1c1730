import type { UpdaterEvent } from '../../shared/ipc/plugins';
import {
  formatBytes,
  INSTALL_FAILED_TEXT,
  isNewerVersion,
  MIN_RECHECK_MS,
  nextCheckDelay,
  RECHECK_SPREAD_MS,
  UpdaterController,
  type UpdaterDeps,
  type UpdaterModule,
} from './updates';

describe('manifest versions', () => {
  it.each([
    ['v1.2.10', false],
    ['1.3', true],
    ['1.2.84', false],
    ['v1.2.84', false],
    ['1.2.84.1', true],
    ['1.2.x', false],
    ['2', true],
    ['1.2.83', false],
    ['', false],
  ])('%j newer than 1.2.84: %s', (candidate, newer) => {
    expect(isNewerVersion(candidate, '1.2.84')).toBe(newer);
  });
});

describe('sizes and delays', () => {
  it.each([
    [986_000_000, '986 MB'],
    [1_234_000_000, '1.2 GB'],
    [999, '999 B'],
    [1_000_000, '1 MB'],
  ])('%i bytes → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('draws the next check between 15 and 90 minutes', () => {
    expect(nextCheckDelay(() => 0)).toBe(MIN_RECHECK_MS);
    expect(nextCheckDelay(() => 0.9999999999)).toBe(MIN_RECHECK_MS + RECHECK_SPREAD_MS);
  });
});

function setup(overrides: Partial<UpdaterModule> = {}, token: string | null = 'tok') {
  const updater: UpdaterModule = {
    check: vi.fn(async () => ({ version: '1.3.0' })),
    downloadAndInstall: vi.fn(async () => {}),
    ...overrides,
  };
  const logged: [string, Record<string, unknown>][] = [];
  const captured: string[] = [];
  const deps: UpdaterDeps = {
    loadUpdater: async () => updater,
    readToken: async () => token,
    log: (a, m) => logged.push([a, m]),
    capture: (a) => captured.push(a),
    relaunch: vi.fn(async () => {}),
    currentVersion: '1.2.84',
  };
  const states: string[] = [];
  const controller = new UpdaterController(deps, (s) => states.push(`${s.phase}:${s.progress}`));
  return { controller, updater, deps, logged, captured, states };
}

describe('updater card checks', () => {
  it('finds an update with the bearer header and a 15 s limit, then reports in-progress', async () => {
    const { controller, updater, logged } = setup();
    expect(await controller.check()).toEqual({ found: true });
    expect(updater.check).toHaveBeenCalledWith({ headers: { Authorization: 'Bearer tok' }, timeout: 15_000 });
    expect(controller.current.phase).toBe('available');
    expect(logged).toEqual([
      ['update.available', { latest: '1.3.0', current: '1.2.84', source: 'shell-updater' }],
    ]);
    expect(await controller.check()).toEqual({ found: true, reason: 'in-progress' });
  });

  const offline: UpdaterModule['check'] = async () => {
    throw new Error('offline');
  };
  it.each<[string, { token?: null; check?: UpdaterModule['check'] }, { found: boolean; reason: string }]>([
    ['no session', { token: null }, { found: false, reason: 'no-auth' }],
    ['nothing newer', { check: async () => null }, { found: false, reason: 'up-to-date' }],
    ['a failing check', { check: offline }, { found: false, reason: 'error' }],
  ])('%s', async (_name, how, report) => {
    const token = 'token' in how ? null : 'tok';
    const { controller, captured } = setup(how.check ? { check: how.check } : {}, token);
    expect(await controller.check()).toEqual(report);
    expect(controller.current.phase).toBe('idle');
    expect(captured).toEqual(report.reason === 'error' ? ['update.check_failed'] : []);
  });

  it('a second check while one runs is busy', async () => {
    let release: (v: null) => void = () => {};
    const { controller } = setup({ check: () => new Promise((ok) => (release = ok)) });
    const first = controller.check();
    expect(await controller.check()).toEqual({ found: false, reason: 'busy' });
    await Promise.resolve();
    release(null);
    expect(await first).toEqual({ found: false, reason: 'up-to-date' });
  });
});

describe('updater card install', () => {
  it('shows an unknown size as −1 until Finished, then relaunches', async () => {
    const { controller, deps, states, logged } = setup({
      downloadAndInstall: async (_v: string, on: (e: UpdaterEvent) => void) => {
        on({ event: 'Started', data: {} });
        on({ event: 'Progress', data: { chunkLength: 500 } });
        on({ event: 'Finished' });
      },
    });
    await controller.check();
    await controller.install();
    expect(states.slice(1)).toEqual(['downloading:0', 'downloading:-1', 'installing:100']);
    expect(deps.relaunch).toHaveBeenCalledTimes(1);
    expect(logged.map((l) => l[0])).toEqual([
      'update.available',
      'update.install_clicked',
      'update.install_succeeded',
    ]);
  });

  it('counts progress against a known size, capped at 99 before Finished', async () => {
    const { controller, states } = setup({
      downloadAndInstall: async (_v: string, on: (e: UpdaterEvent) => void) => {
        on({ event: 'Started', data: { contentLength: 1000 } });
        on({ event: 'Progress', data: { chunkLength: 333 } });
        on({ event: 'Progress', data: { chunkLength: 667 } });
      },
    });
    await controller.check();
    await controller.install();
    expect(states.slice(1)).toEqual(['downloading:0', 'downloading:0', 'downloading:33', 'downloading:99']);
  });

  it('a failed install pauses with its text and is offered again after Later and a new check', async () => {
    const { controller, deps, captured } = setup({
      downloadAndInstall: async () => {
        throw new Error('signature mismatch');
      },
    });
    await controller.check();
    await controller.install();
    expect(controller.current).toMatchObject({ phase: 'error', error: INSTALL_FAILED_TEXT });
    expect(captured).toEqual(['update.install_failed']);
    expect(deps.relaunch).not.toHaveBeenCalled();
    controller.later();
    expect(controller.current).toMatchObject({ phase: 'idle', update: null });
    expect(await controller.check()).toEqual({ found: true });
  });
});
