import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';

import { resetLanesForTests } from '../../shared/ipc/lanes';
import { setShellForTests } from '../../shared/ipc/shell';
import { recordedAnswer } from '../../test/contract';
import { FakeShell, PENDING, type RecordedCall } from '../../test/fakeShell';
import { AiModelBanner } from './AiModelBanner';
import { UpdateBanner } from './UpdateBanner';
import { UpdaterCard } from './UpdaterCard';
import type { UpdaterDeps } from './updates';

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = new FakeShell();
  setShellForTests(shell);
  resetLanesForTests();
});

describe('update banner', () => {
  function manifest(body: unknown, status = 200) {
    return vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => new Response(JSON.stringify(body), { status }));
  }

  it('announces a newer version with its notes and installs through the program', async () => {
    const fetchMock = manifest({ version: 'v1.3.0', notes: 'Faster posting' });
    shell.on('install_update', null);
    render(<UpdateBanner manifestUrl="https://dl.test/update/latest.json" />);
    expect(await screen.findByText('Update available — v1.3.0.')).toBeInTheDocument();
    expect(fetchMock.mock.calls[0]![0]).toBe('https://dl.test/update/latest.json');
    fireEvent.click(screen.getByRole('button', { name: "What's new" }));
    expect(screen.getByText('Faster posting')).toBeInTheDocument();
    const asked = vi.fn();
    window.addEventListener('tq:check-for-updates', asked);
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    expect(await screen.findByRole('button', { name: 'Installing…' })).toBeDisabled();
    expect(shell.callsOf('install_update')).toHaveLength(1);
    // The updater card is asked, silently, to carry out the install.
    await waitFor(() => expect(asked).toHaveBeenCalledTimes(1));
    expect((asked.mock.calls[0]![0] as CustomEvent).detail).toEqual({ silent: true });
    window.removeEventListener('tq:check-for-updates', asked);
  });

  it('shows the program’s error when the install cannot start', async () => {
    manifest({ version: '1.3' });
    shell.on('install_update', () => {
      throw 'Updater unavailable';
    });
    render(<UpdateBanner />);
    fireEvent.click(await screen.findByRole('button', { name: 'Update now' }));
    expect(await screen.findByText(/Auto-install hit an error: Updater unavailable/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Update now' })).toBeEnabled();
  });

  it.each([
    ['not newer', { version: 'v1.2.10' }, 200],
    ['unreadable version', { version: '1.2.x' }, 200],
    ['no version', { notes: 'x' }, 200],
    ['server error', { version: '9.0' }, 500],
  ])('stays hidden for a manifest that is %s', async (_name, body, status) => {
    const fetchMock = manifest(body, status);
    render(<UpdateBanner />);
    await waitFor(() => expect(fetchMock).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('Later hides the version until the manifest names another', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let version = '1.2.90';
      vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(JSON.stringify({ version })));
      render(<UpdateBanner />);
      fireEvent.click(await screen.findByRole('button', { name: 'Later' }));
      expect(localStorage.getItem('tq_update_banner_dismissed_version')).toBe('1.2.90');
      expect(screen.queryByTestId('update-banner')).toBeNull();
      await act(async () => void (await vi.advanceTimersByTimeAsync(3_600_000)));
      expect(screen.queryByTestId('update-banner')).toBeNull();
      version = '1.2.91';
      await act(async () => void (await vi.advanceTimersByTimeAsync(3_600_000)));
      expect(await screen.findByText('Update available — v1.2.91.')).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('updater card', () => {
  function deps(over: Partial<UpdaterDeps> = {}): UpdaterDeps {
    return {
      loadUpdater: async () => ({
        check: async () => ({ version: '1.3.0' }),
        downloadAndInstall: async () => {},
      }),
      readToken: async () => 'tok',
      log: () => {},
      capture: () => {},
      relaunch: async () => {},
      currentVersion: '1.2.84',
      ...over,
    };
  }

  it('checks 8 s after mount without reporting, then offers the update', async () => {
    vi.useFakeTimers();
    const reports: unknown[] = [];
    const onResult = (e: Event) => reports.push((e as CustomEvent).detail);
    window.addEventListener('tq:update-check-result', onResult);
    try {
      render(<UpdaterCard deps={deps()} />);
      await act(async () => void (await vi.advanceTimersByTimeAsync(7_999)));
      expect(screen.queryByTestId('updater-card')).toBeNull();
      await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
      expect(screen.getByText('A new version is ready')).toBeInTheDocument();
      expect(reports).toEqual([]);
      act(
        () =>
          void window.dispatchEvent(new CustomEvent('tq:check-for-updates', { detail: { silent: false } })),
      );
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect(reports).toEqual([{ found: true, reason: 'in-progress' }]);
    } finally {
      window.removeEventListener('tq:update-check-result', onResult);
      vi.useRealTimers();
    }
  });

  it('answers a manual check when signed out with no-auth, and a silent one not at all', async () => {
    const reports: unknown[] = [];
    const onResult = (e: Event) => reports.push((e as CustomEvent).detail);
    window.addEventListener('tq:update-check-result', onResult);
    try {
      render(<UpdaterCard deps={deps({ readToken: async () => null })} />);
      act(
        () =>
          void window.dispatchEvent(new CustomEvent('tq:check-for-updates', { detail: { silent: true } })),
      );
      act(() => void window.dispatchEvent(new CustomEvent('tq:check-for-updates', { detail: {} })));
      await waitFor(() => expect(reports).toEqual([{ found: false, reason: 'busy' }]));
      act(() => void window.dispatchEvent(new CustomEvent('tq:check-for-updates')));
      await waitFor(() => expect(reports).toHaveLength(2));
      expect(reports[1]).toEqual({ found: false, reason: 'no-auth' });
    } finally {
      window.removeEventListener('tq:update-check-result', onResult);
    }
  });
});

describe('AI model banner', () => {
  it.each([
    ['ready', true, false],
    ['not_downloaded', false, false],
    ['not_downloaded', true, true],
  ])('status %s, visible %s: shown %s', async (status, visible, shown) => {
    shell.on('get_ai_status', { mode: 'local', modelStatus: status, modelPath: null });
    render(<AiModelBanner visible={visible} />);
    await waitFor(() => expect(shell.callsOf('get_ai_status')).toHaveLength(1));
    await act(async () => {});
    expect(screen.queryByTestId('ai-model-banner') !== null).toBe(shown);
  });

  it('downloads with progress, and a ready event hides it', async () => {
    shell.on('get_ai_status', () => {
      throw 'no state';
    });
    let download: RecordedCall | undefined;
    shell.on('download_ai_model', (_a: unknown, call: RecordedCall) => {
      download = call;
      return PENDING;
    });
    render(<AiModelBanner visible />);
    expect(await screen.findByText(/Required for AI-generated descriptions/)).toHaveTextContent(
      'Download AI Model — Required for AI-generated descriptions, neighborhood info, and buyer agreements. (986 MB, one-time download)',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Download Now' }));
    await waitFor(() => expect(download).toBeDefined());
    act(() =>
      shell.fire('ai-download-progress', {
        status: 'downloading',
        percent: 42,
        downloadedBytes: 414_000_000,
        totalBytes: 986_000_000,
      }),
    );
    expect(screen.getByText('Downloading AI Model... 42%')).toBeInTheDocument();
    expect(screen.getByText('414 MB / 986 MB')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Later' })).toBeNull();
    act(() => shell.fire('ai-download-progress', { status: 'ready', percent: 100 }));
    expect(screen.queryByTestId('ai-model-banner')).toBeNull();
  });

  it('shows a failed download with Retry; Later stores the dismissal', async () => {
    shell
      .on('get_ai_status', { ...recordedAnswer('get_ai_status'), modelStatus: 'error' })
      .on('download_ai_model', () => {
        throw 'Disk full';
      });
    render(<AiModelBanner visible />);
    fireEvent.click(await screen.findByRole('button', { name: 'Download Now' }));
    expect(await screen.findByText('Download failed: Disk full')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(localStorage.getItem('tq_ai_banner_dismissed')).toBe('true');
    expect(screen.queryByTestId('ai-model-banner')).toBeNull();
  });
});
