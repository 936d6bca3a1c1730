import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installSelfTest, type SelfTestReport } from '../../shared/health/selfTest';
import { resetLanesForTests } from '../../shared/ipc/lanes';
import { setShellForTests } from '../../shared/ipc/shell';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { backendConfig, extensionReply, extensionStatus, recordedError } from '../../test/contract';
import { FakeShell } from '../../test/fakeShell';
import { SyncDialog } from './SyncDialog';

const auth = vi.hoisted(() => ({ user: { id: 'u1' } as { id: string } | null, accessToken: 'at' }));
vi.mock('../../shared/auth/AuthProvider', () => ({ useAuth: () => auth }));

let shell: FakeShell;
const cache = () =>
  JSON.parse(localStorage.getItem('tq_live_listings') ?? 'null') as Record<string, unknown>[];

function setup(fields: Record<string, unknown> | (() => never), connected = true) {
  const answer = typeof fields === 'function' ? fields : extensionReply('sync_via_extension', fields);
  shell = new FakeShell()
    .on('get_extension_status', extensionStatus(connected))
    .on('get_config', backendConfig({ supabaseAnonKey: '' }))
    .on('sync_via_extension', answer)
    .on('plugin:log|log', null);
  setShellForTests(shell);
  resetLanesForTests();
}

beforeEach(() => {
  localStorage.clear();
  useListingsStore.setState({ liveListings: [] });
  installSelfTest(async () => ({ ok: true, totalMs: 3 }));
});
afterEach(() => {
  installSelfTest(null);
  vi.restoreAllMocks();
});

describe('Marketplace Sync dialog', () => {
  it('runs a quick sync on an empty cache as a full request and imports the new posts', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setup({
      success: true,
      total: 57,
      listings: [
        { facebookPostId: '111', title: '1 Elm St', price: '$425,000', status: 'ACTIVE' },
        { facebookPostId: '222', price: 300000 },
      ],
    });
    const updated = vi.fn();
    window.addEventListener('live-listings-updated', updated);
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Chrome extension connected');
    fireEvent.click(screen.getByRole('button', { name: 'Quick Sync' }));
    await screen.findByText(/57 listing\(s\) found on Facebook/);
    expect(shell.callsOf('sync_via_extension')[0]!.args).toEqual({ knownIds: [] });
    expect(warn.mock.calls.map((c) => String(c[0]))).toContain(
      '[SyncModal] Quick sync requested but no known FB IDs — will run as full sync. Run a Full Sync first to populate IDs.',
    );
    expect(screen.getByRole('cell', { name: 'Listing 2' })).toBeInTheDocument();
    await waitFor(() => expect(cache()).toHaveLength(2));
    expect(cache()[0]).toMatchObject({ id: 'fb-111', list_price: 425000, address: '1 Elm St' });
    expect(useListingsStore.getState().liveListings.map((l) => l.id)).toEqual(['fb-111', 'fb-222']);
    expect(useListingsStore.getState().liveListings[0]).toMatchObject({
      status: 'Posted',
      facebook_id: '111',
    });
    expect(updated).toHaveBeenCalled();
    await screen.findByText('All listings already imported');
    window.removeEventListener('live-listings-updated', updated);
  });

  it('sends the known ids on a quick sync and refuses to prune a partial full answer', async () => {
    const ten = Array.from({ length: 10 }, (_, i) => ({ id: `fb-${i}`, facebook_post_id: String(i) }));
    localStorage.setItem('tq_live_listings', JSON.stringify(ten));
    setup({ success: true, listings: [0, 1, 2, 3].map((i) => ({ facebookPostId: String(i) })) });
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Chrome extension connected');
    fireEvent.click(screen.getByRole('button', { name: 'Quick Sync' }));
    await screen.findByText(/4 listing\(s\) found on Facebook/);
    expect((shell.callsOf('sync_via_extension')[0]!.args as { knownIds: string[] }).knownIds).toHaveLength(
      10,
    );
    expect(cache()).toHaveLength(10);
  });

  it('shows the refusal notice after a full sync that lacks six of ten posts', async () => {
    const ten = Array.from({ length: 10 }, (_, i) => ({ id: `fb-${i}`, facebook_post_id: String(i) }));
    localStorage.setItem('tq_live_listings', JSON.stringify(ten));
    setup({ success: true, listings: [0, 1, 2, 3].map((i) => ({ facebookPostId: String(i) })) });
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Chrome extension connected');
    fireEvent.click(screen.getByRole('button', { name: 'Full Sync' }));
    await screen.findByRole('status');
    expect(screen.getByRole('status')).toHaveTextContent(
      'Sync returned 4 listings but you have 10 imported. Refusing to auto-delete 6 to protect your data.',
    );
    expect(shell.callsOf('sync_via_extension')[0]!.args).toEqual({ knownIds: [] });
    expect(cache()).toHaveLength(10);
    expect(screen.getByText('Total on FB').textContent).toBe('4Total on FB');
  });

  it('stops at a failing pre-flight with its diagnostic and the fitting way out', async () => {
    setup({ success: true, listings: [] });
    const report: SelfTestReport = {
      ok: false,
      totalMs: 20,
      steps: [
        { id: 'auth', label: 'Sign-in', status: 'ok', durationMs: 4 },
        {
          id: 'fb_session',
          label: 'Facebook session',
          status: 'fail',
          durationMs: 9,
          fixCode: 'FB_NOT_LOGGED_IN',
          message: 'Log in to Facebook in Chrome',
        },
      ],
      firstFailure: {
        id: 'fb_session',
        label: 'Facebook session',
        status: 'fail',
        fixCode: 'FB_NOT_LOGGED_IN',
        message: 'Log in to Facebook in Chrome',
      },
    };
    installSelfTest(async () => report);
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Chrome extension connected');
    fireEvent.click(screen.getByRole('button', { name: 'Full Sync' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Facebook session not found');
    expect(screen.getByTestId('sync-error')).toHaveTextContent(/^Log in to Facebook in Chrome$/);
    expect(screen.getByText('✓ Sign-in 4ms')).toBeInTheDocument();
    expect(screen.getByText('✕ Facebook session 9ms')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Open Facebook' })).toBeInTheDocument();
    expect(shell.callsOf('sync_via_extension')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('button', { name: 'Full Sync' })).toBeInTheDocument();
  });

  it("reports the extension's failure and offers to try again", async () => {
    setup({ success: false, error: 'Marketplace page did not load' });
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Chrome extension connected');
    fireEvent.click(screen.getByRole('button', { name: 'Full Sync' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Sync failed');
    expect(screen.getByTestId('sync-error')).toHaveTextContent('Marketplace page did not load');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Try Again' })));
    await waitFor(() => expect(shell.callsOf('sync_via_extension')).toHaveLength(2));
  });

  it('keeps both sync buttons off without the extension and checks again on request', async () => {
    setup(() => {
      throw recordedError('sync_via_extension', 'no extension');
    }, false);
    render(<SyncDialog isOpen onClose={() => {}} />);
    await screen.findByText('Extension not connected');
    expect(screen.getByRole('button', { name: 'Quick Sync' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Full Sync' })).toBeDisabled();
    expect(
      screen.getByText('Install the Tressival Chrome extension and log in to Facebook'),
    ).toBeInTheDocument();
    shell.on('get_extension_status', extensionStatus(true));
    fireEvent.click(screen.getByRole('button', { name: 'Check connection again' }));
    await screen.findByText('Chrome extension connected');
    expect(screen.getByRole('button', { name: 'Full Sync' })).toBeEnabled();
  });
});
