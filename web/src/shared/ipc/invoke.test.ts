import { trace } from '@opentelemetry/api';

import { recordedAnswer } from '../../test/contract';
import { FakeShell, malformed } from '../../test/fakeShell';
import { initTracing } from '../telemetry/tracing';
import { ipc_api } from './api';
import { contractInvoke, invoke_command, TRACE_CONTEXT_KEY, toCommandName } from './invoke';
import { resetLanesForTests } from './lanes';
import { setShellForTests } from './shell';
import { IpcContractViolation } from './violation';

const session = {
  access_token: 'at',
  refresh_token: 'rt',
  expires_in: 3600,
  token_type: 'bearer',
  user: { id: 'u1', email: 'agent@example.com', role: 'authenticated' },
};

let fake: FakeShell;
beforeEach(() => {
  fake = new FakeShell();
  setShellForTests(fake);
  resetLanesForTests();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => setShellForTests(null));

describe('command names', () => {
  it('turn every hyphen into an underscore and nothing else', () => {
    expect(toCommandName('post-one-listing-via-extension')).toBe('post_one_listing_via_extension');
    expect(toCommandName('lookup_listing_agent_contacts')).toBe('lookup_listing_agent_contacts');
    expect(toCommandName('generate-description-v2')).toBe('generate_description_v2');
  });
});

describe('invoke_command', () => {
  it('calls the snake-case command and returns its answer unchanged', async () => {
    const config = recordedAnswer('get_config');
    fake.on('get_config', config);
    await expect(invoke_command('get-config')).resolves.toEqual(config);
    expect(fake.calls[0]!.cmd).toBe('get_config');
  });

  it("passes the program's error text through unchanged and logs it", async () => {
    fake.on('fetch_listing_detail', () => {
      throw 'Failed to fetch listing detail: 500';
    });
    await expect(invoke_command('fetch-listing-detail', { params: {} })).rejects.toBe(
      'Failed to fetch listing detail: 500',
    );
    expect(console.error).toHaveBeenCalledWith(
      '[Deskshell] Command "fetch-listing-detail" failed:',
      'Failed to fetch listing detail: 500',
    );
  });
});

describe('contractInvoke', () => {
  it('refuses a malformed e-mail on the params side without calling the program', async () => {
    const error = await contractInvoke('login', {
      credentials: { email: 'not-an-email', password: 'pw' },
    }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(IpcContractViolation);
    const v = error as IpcContractViolation;
    expect(v.name).toBe('IpcContractViolation');
    expect(v.code).toBe('IPC_CONTRACT_VIOLATION');
    expect(v.side).toBe('params');
    expect(v.command).toBe('login');
    expect(v.issues[0]!.path).toEqual(['credentials', 'email']);
    expect(v.message).toMatch(/^IPC contract violation on params of "login": credentials\.email — /);
    expect(v.actual).toEqual({ credentials: { email: 'not-an-email', password: 'pw' } });
    expect(fake.calls).toHaveLength(0);
    expect(JSON.parse(JSON.stringify(v))).toEqual({
      code: 'IPC_CONTRACT_VIOLATION',
      command: 'login',
      side: 'params',
      message: v.message,
      issues: v.issues,
    });
  });

  it('joins several issues with "; " and writes "unknown issue" for none', () => {
    const v = new IpcContractViolation(
      'x',
      'response',
      [
        { path: ['a', 0], message: 'm1', code: 'c' },
        { path: [], message: 'm2', code: 'c' },
      ],
      null,
    );
    expect(v.message).toBe('IPC contract violation on response of "x": a.0 — m1;  — m2');
    expect(new IpcContractViolation('x', 'params', [], null).message).toBe(
      'IPC contract violation on params of "x": unknown issue',
    );
  });

  it('refuses a result that breaks the contract after the program did its work', async () => {
    fake.on('login', malformed({ access_token: 'at', user: { id: 'u1' } }));
    const error = await contractInvoke('login', { credentials: { email: 'a@b.co', password: 'pw' } }).catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(IpcContractViolation);
    expect((error as IpcContractViolation).side).toBe('response');
    expect((error as IpcContractViolation).issues.map((i) => i.path.join('.'))).toEqual(['refresh_token']);
    expect(fake.calls).toHaveLength(1);
  });

  it('removes null keys at every depth before checking the result', async () => {
    fake.on('check_fb_session', { connected: true, loggedIn: false, error: null });
    await expect(contractInvoke('check-fb-session')).resolves.toEqual({ connected: true, loggedIn: false });
    fake.on('login', malformed({ ...session, expires_at: null, user: { ...session.user, email: null } }));
    const record = await contractInvoke('login', { credentials: { email: 'a@b.co', password: 'pw' } });
    expect(record.user).toEqual({ id: 'u1', role: 'authenticated' });
  });

  it('sends no argument object to a command without arguments when there is no trace context', async () => {
    fake.on('check_fb_session', { connected: false, loggedIn: false });
    await contractInvoke('check-fb-session');
    expect(fake.calls[0]!.args).toBeUndefined();
  });

  it('drops keys that a closed argument schema does not list', async () => {
    const posted = recordedAnswer('post_one_listing_via_extension');
    fake.on('post_one_listing_via_extension', posted);
    const answer = await ipc_api.postOneListingViaExtension({
      access_token: 'at',
      user_id: 'u1',
      listing: { id: 'L1', photo_urls: ['x'] },
      include_mls: true,
      // Not part of the contract: must not reach the program.
      ...({ debug_secret: 'x' } as object),
    });
    expect(fake.calls[0]!.args).toEqual({
      params: {
        access_token: 'at',
        user_id: 'u1',
        listing: { id: 'L1', photo_urls: ['x'] },
        include_mls: true,
      },
    });
    // An open result keeps keys that the contract does not name.
    expect(answer).toEqual(posted);
  });

  it('lets the sync answer be a list as well as an object', async () => {
    // Not what this program answers, but the contract admits a list from the extension.
    fake.on('sync_via_extension', malformed([{ facebookPostId: '1' }]));
    await expect(ipc_api.syncViaExtension()).resolves.toEqual([{ facebookPostId: '1' }]);
    expect(fake.calls[0]!.args).toEqual({ knownIds: [] });
  });

  it("passes the program's error text through unchanged", async () => {
    fake.on('post_one_listing_via_extension', () => {
      throw 'composer_post_unverified: lost';
    });
    await expect(
      contractInvoke('post-one-listing-via-extension', {
        params: { access_token: 'a', user_id: 'u', listing: {} },
      }),
    ).rejects.toBe('composer_post_unverified: lost');
  });
});

describe('trace context', () => {
  beforeAll(() => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    initTracing();
  });
  afterAll(() => trace.disable());

  it.each([
    ['login', () => ipc_api.login({ email: 'a@b.co', password: 'pw' }), 'login'],
    ['refresh-token', () => ipc_api.refreshToken({ refresh_token: 'rt' }), 'refresh_token'],
    ['sync-via-extension', () => ipc_api.syncViaExtension(['1']), 'sync_via_extension'],
    ['get-config', () => ipc_api.getConfig(), 'get_config'],
  ])('reaches %s under the key the program reads', async (_name, call, cmd) => {
    fake.on(cmd, recordedAnswer(cmd));
    await call();
    const args = fake.calls[0]!.args!;
    expect(TRACE_CONTEXT_KEY).toBe('traceparent');
    expect(args.traceparent).toMatch(/^00-[0-9a-f]{32}-[0-9a-f]{16}-0[01]$/);
    expect(args).not.toHaveProperty('_traceparent');
  });
});

describe('openExternal and openMailto', () => {
  it.each([
    ['not a url', 'Invalid URL'],
    ['file:///etc/passwd', 'Blocked unsafe URL protocol: file:'],
    ['javascript:alert(1)', 'Blocked unsafe URL protocol: javascript:'],
    ['mailto:a@b.co', 'Blocked unsafe URL protocol: mailto:'],
  ])('refuses %s before calling the program', async (url, message) => {
    await expect(ipc_api.openExternal(url)).rejects.toThrow(message);
    expect(fake.calls).toHaveLength(0);
  });

  it.each(['https://example.com/x', 'http://example.com', 'chrome://extensions/'])(
    'opens %s',
    async (url) => {
      fake.on('open_external', null);
      await ipc_api.openExternal(url);
      expect(fake.calls[0]).toMatchObject({ cmd: 'open_external', args: { url } });
    },
  );

  it('opens only mailto: addresses by the mail route', async () => {
    fake.on('open_external', null);
    await ipc_api.openMailto('mailto:support@example.com');
    expect(fake.calls[0]!.args).toMatchObject({ url: 'mailto:support@example.com' });
    await expect(ipc_api.openMailto('https://example.com/a-very-long-address/that-goes-on')).rejects.toThrow(
      'openMailto received non-mailto URL: https://example.com/a-very-lo',
    );
  });
});
