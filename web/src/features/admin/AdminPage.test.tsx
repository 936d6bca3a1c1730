import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';

import { adoptBackendConfig } from '../../shared/config/settings';
import { resetLanesForTests } from '../../shared/ipc/lanes';
import { setShellForTests } from '../../shared/ipc/shell';
import { backendConfig } from '../../test/contract';
import { FakeShell } from '../../test/fakeShell';
import { ToastProvider } from '../../shared/ui/Toast';
import AdminPage from './AdminPage';

const auth = vi.hoisted(() => ({ isAdmin: true }));
vi.mock('../../shared/auth/AuthProvider', () => ({
  useAuth: () => ({ isAdmin: auth.isAdmin, accessToken: 'tok', user: { id: 'admin' } }),
}));

const now = Date.now();
const row = (
  id: string,
  user: string,
  action: string,
  msAgo: number,
  metadata: Record<string, unknown> = {},
) => ({
  id,
  user_id: user,
  session_id: 's',
  action,
  metadata,
  created_at: new Date(now - msAgo).toISOString(),
  app_version: '1.2.84',
});

const ROWS = [
  row('1', 'aaaaaaaa-1', 'post.succeeded', 30_000, { email: 'a@x.test' }),
  row('2', 'aaaaaaaa-1', 'post.failed', 40_000),
  row('3', 'bbbbbbbb-2', 'react_error_boundary', 3_600_000, { message: 'Cannot read x' }),
  row('4', 'bbbbbbbb-2', 'sidecar_crashed', 3_700_000, { fatal: true, stderrTail: ['panic'] }),
  row('5', 'bbbbbbbb-2', 'sidecar_crashed', 3_800_000, {}),
];

let eventFetch: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  auth.isAdmin = true;
  resetLanesForTests();
  adoptBackendConfig({ supabaseUrl: 'https://project.backend.test' });
  setShellForTests(
    new FakeShell().on('get_config', backendConfig({ supabaseAnonKey: 'anon' })).on('plugin:log|log', null),
  );
  eventFetch = vi.fn(async () => new Response(JSON.stringify(ROWS), { status: 200 }));
  vi.stubGlobal('fetch', eventFetch);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe('Control Center', () => {
  it('shows "Not found" to everyone but administrators and reads nothing', async () => {
    auth.isAdmin = false;
    render(<AdminPage />, { wrapper: ToastProvider });
    expect(screen.getByText('Not found')).toBeInTheDocument();
    expect(screen.getByText('This page does not exist.')).toBeInTheDocument();
    expect(eventFetch).not.toHaveBeenCalled();
  });

  it('loads the window with the anonymous key and shows the figures', async () => {
    render(<AdminPage />, { wrapper: ToastProvider });
    expect(screen.getByText('Loading admin dashboard…')).toBeInTheDocument();
    await screen.findByText('Control Center');
    const [url, init] = eventFetch.mock.calls[0] as [string, RequestInit];
    expect(url).toContain('/rest/v1/event_log?select=*');
    expect(url).toContain('limit=500');
    expect(init.headers).toMatchObject({ apikey: 'anon', Authorization: 'Bearer tok' });
    expect(screen.getByText(/5 events in the last 6h · refreshed/)).toBeInTheDocument();
    expect(within(screen.getByTestId('tile-Active now')).getByText('1')).toBeInTheDocument();
    expect(screen.getByTestId('tile-Crashes')).toHaveAttribute('data-tone', 'red');
    expect(screen.getByTestId('tile-Posts')).toHaveTextContent('1/0');
    expect(screen.getByTestId('tile-Posts')).toHaveTextContent('no posts');
    expect(screen.getByText('Recent crashes (3)')).toBeInTheDocument();
    expect(screen.getByText('sidecar (fatal)')).toBeInTheDocument();
    const health = within(screen.getByTestId('customer-health'));
    expect(health.getAllByRole('row')[1]).toHaveTextContent('bbbbbbbb');
    expect(health.getAllByRole('row')[1]).toHaveTextContent('red');

    fireEvent.click(screen.getAllByTitle('Open user timeline')[0]!);
    const timeline = within(screen.getByRole('dialog', { name: 'User timeline' }));
    expect(timeline.getByText('aaaaaaaa-1')).toBeInTheDocument();
    expect(timeline.getByText('a@x.test')).toBeInTheDocument();
    expect(timeline.getByText('Action breakdown (2 events in window)')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('timeline-backdrop'));
    expect(screen.queryByRole('dialog', { name: 'User timeline' })).toBeNull();
  });

  it('keeps the figures and shows the error when a reload fails, and reloads on a new window', async () => {
    render(<AdminPage />, { wrapper: ToastProvider });
    await screen.findByText('Control Center');
    eventFetch.mockResolvedValue(new Response('denied', { status: 401 }));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '24' } });
    await screen.findByText(/event_log fetch failed \(HTTP 401\)/);
    expect(screen.getByText('Recent crashes (3)')).toBeInTheDocument();
    expect(String(eventFetch.mock.calls.at(-1)![0])).toContain('created_at=gt.');
  });

  it('saves the alert topic without alerting the crashes already listed, and tests a push', async () => {
    render(<AdminPage />, { wrapper: ToastProvider });
    await screen.findByText('Control Center');
    expect(screen.getByText(/Phone alerts — not configured/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Show settings' }));
    fireEvent.change(screen.getByLabelText('Alert topic'), { target: { value: ' secret-topic ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('button', { name: '✓ Saved' })).toBeInTheDocument();
    expect(localStorage.getItem('tq_admin_ntfy_topic')).toBe('secret-topic');
    const pushes = () => eventFetch.mock.calls.filter(([u]) => String(u).startsWith('https://ntfy.sh/'));
    await waitFor(() => expect(screen.getByText(/Phone alerts ✓/)).toBeInTheDocument());
    expect(pushes()).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    await screen.findByText('✓ Push sent. Check your phone.');
    expect(pushes()[0]![1]).toMatchObject({ body: 'If you see this on your phone, alerts are wired up.' });
  });

  describe('phone alerts', () => {
    const HOUR = 3_600_000;
    // The backend answers the rows after the asked-for `created_at=gt.` time, as the table does.
    function eventLog(rows: ReturnType<typeof row>[], failures: number) {
      let failing = failures;
      return vi.fn(async (input: RequestInfo | URL) => {
        const url = String(input);
        if (url.startsWith('https://ntfy.sh/')) return new Response('{}', { status: 200 });
        if (failing-- > 0) return new Response('timeout', { status: 503 });
        const since = Date.parse(decodeURIComponent(/created_at=gt\.([^&]+)/.exec(url)![1]!));
        return new Response(JSON.stringify(rows.filter((r) => Date.parse(r.created_at) > since)), {
          status: 200,
        });
      });
    }
    const fatal = (id: string, msAgo: number) =>
      row(id, 'cccccccc-3', 'sidecar_crashed', msAgo, { fatal: true, message: `crash ${id}` });

    beforeEach(() => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      localStorage.setItem('tq_admin_ntfy_topic', 'secret-topic');
    });
    afterEach(() => vi.useRealTimers());

    it.each([
      { name: 'after a failed first load', failures: 1, widenTo: null, revealed: 0 },
      { name: 'when the window widens to 3 days', failures: 0, widenTo: '72', revealed: 1 },
      { name: 'when the window widens after a failed first load', failures: 1, widenTo: '24', revealed: 1 },
    ])('alert only for crashes made since: $name', async ({ failures, widenTo, revealed }) => {
      const rows = [...ROWS, fatal('old', 20 * HOUR)];
      eventFetch = eventLog(rows, failures);
      vi.stubGlobal('fetch', eventFetch);
      const pushes = () => eventFetch.mock.calls.filter(([u]) => String(u).startsWith('https://ntfy.sh/'));
      render(<AdminPage />, { wrapper: ToastProvider });
      await screen.findByText('Control Center');
      if (failures > 0) {
        await screen.findByText(/event_log fetch failed \(HTTP 503\)/);
        await vi.advanceTimersByTimeAsync(10_000);
      }
      await screen.findByText('Recent crashes (3)');
      if (widenTo) {
        fireEvent.change(screen.getByRole('combobox'), { target: { value: widenTo } });
        await screen.findByText(`Recent crashes (${3 + revealed})`);
      }
      expect(pushes()).toHaveLength(0);
      rows.unshift(fatal('new', 1_000));
      await vi.advanceTimersByTimeAsync(10_000);
      await waitFor(() => expect(pushes()).toHaveLength(1));
      expect(pushes()[0]![1]).toMatchObject({ body: 'crash new' });
    });
  });
});
