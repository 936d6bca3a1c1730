import { installSelfTest, type SelfTestResult } from '../health/selfTest';
import { resetLanesForTests } from '../ipc/lanes';
import { setShellForTests } from '../ipc/shell';
import { resetBrowserOpenerForTests } from '../lib/browserOpener';
import { FakeShell } from '../../test/fakeShell';
import { selfHealingPreflight, type PreflightProgress } from './preflight';

let shell: FakeShell;
let answers: SelfTestResult[];
let runs: number;

const fail = (fixCode: string): SelfTestResult => ({
  ok: false,
  firstFailure: { id: 'fb_session', fixCode, message: 'x' },
});
const pass: SelfTestResult = { ok: true, totalMs: 5 };

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  resetBrowserOpenerForTests();
  runs = 0;
  answers = [];
  installSelfTest(async () => {
    runs += 1;
    return answers.length > 1 ? answers.shift()! : answers[0]!;
  });
  shell = new FakeShell().on('extension_open_url', null);
  setShellForTests(shell);
  resetLanesForTests();
});
afterEach(() => {
  installSelfTest(null);
  vi.useRealTimers();
});

const options = (progress: PreflightProgress[]) => ({
  user: { id: 'u1' },
  accessToken: 'tok',
  source: 'posting',
  onProgress: (p: PreflightProgress) => progress.push(p),
});

describe('self-healing pre-flight', () => {
  it('passes at once when the chain works', async () => {
    answers = [pass];
    const seen: PreflightProgress[] = [];
    await expect(selfHealingPreflight(options(seen))).resolves.toBe(pass);
    expect(seen).toEqual([{ kind: 'probing' }, { kind: 'healed', elapsedMs: 0 }]);
    expect(shell.callsOf('extension_open_url')).toHaveLength(0);
  });

  it('returns at once for a failure the agent cannot fix in the browser', async () => {
    answers = [fail('BACKEND_UNREACHABLE')];
    const seen: PreflightProgress[] = [];
    const result = await selfHealingPreflight(options(seen));
    expect(result.ok).toBe(false);
    expect(runs).toBe(1);
    expect(seen.at(-1)).toMatchObject({ kind: 'failed', fixCode: 'BACKEND_UNREACHABLE' });
  });

  it('opens the recovery page and re-checks every 2 s, or at once on a permission event, up to a minute', async () => {
    answers = [fail('FB_NOT_LOGGED_IN')];
    const seen: PreflightProgress[] = [];
    const running = selfHealingPreflight(options(seen));
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.callsOf('extension_open_url')[0]!.args).toEqual({ url: 'https://www.facebook.com/' });
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(runs).toBe(2);
    await vi.advanceTimersByTimeAsync(300);
    shell.fire('extension-permission-state', { granted: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(runs).toBe(3);
    await vi.advanceTimersByTimeAsync(60_000);
    const result = await running;
    expect(result.ok).toBe(false);
    expect(seen.at(-1)).toMatchObject({ kind: 'failed', fixCode: 'FB_NOT_LOGGED_IN' });
    expect(runs).toBeLessThanOrEqual(32);
    expect(shell.listenerCount('extension-permission-state')).toBe(0);
  });

  it('follows a shift to another healable failure and ends when healed', async () => {
    answers = [fail('EXTENSION_DISCONNECTED'), fail('FB_PERMISSION_MISSING'), pass];
    const seen: PreflightProgress[] = [];
    const running = selfHealingPreflight(options(seen));
    await vi.advanceTimersByTimeAsync(4_100);
    await expect(running).resolves.toBe(pass);
    expect(seen).toContainEqual(
      expect.objectContaining({ kind: 'healing', fixCode: 'FB_PERMISSION_MISSING' }),
    );
    expect(seen.at(-1)).toMatchObject({ kind: 'healed' });
    expect(shell.listenerCount('extension-permission-state')).toBe(0);
  });
});
