import { FakeShell } from '../../test/fakeShell';
import { setShellForTests } from '../ipc/shell';
import { openInBrowser, resetBrowserOpenerForTests } from './browserOpener';

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell();
  setShellForTests(shell);
  resetBrowserOpenerForTests();
  sessionStorage.clear();
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  setShellForTests(null);
  vi.useRealTimers();
});

const noExtension = () => {
  throw 'Extension not connected';
};

describe('openInBrowser', () => {
  it('opens through the extension once; a second click within 30 s is de-duplicated', async () => {
    shell.on('extension_open_url', null);
    await expect(openInBrowser('https://docs.example/faq.html')).resolves.toEqual({ outcome: 'opened' });
    vi.advanceTimersByTime(10_000);
    await expect(openInBrowser('https://docs.example/faq.html')).resolves.toEqual({
      outcome: 'deduped',
      msSinceLast: 10_000,
    });
    expect(shell.callsOf('extension_open_url')).toHaveLength(1);
    vi.advanceTimersByTime(20_000);
    await expect(openInBrowser('https://docs.example/faq.html')).resolves.toEqual({ outcome: 'opened' });
  });

  it('falls back to the system handler when no extension is connected', async () => {
    shell.on('extension_open_url', noExtension).on('open_external', null);
    await expect(openInBrowser('https://docs.example/a')).resolves.toEqual({ outcome: 'opened' });
    expect(shell.callsOf('open_external')[0]!.args).toMatchObject({ url: 'https://docs.example/a' });
  });

  it('opens a mailto: link through the mail route when no extension is connected', async () => {
    shell.on('extension_open_url', noExtension).on('open_external', null);
    await expect(openInBrowser('mailto:support@example.com')).resolves.toEqual({ outcome: 'opened' });
    expect(shell.callsOf('open_external')[0]!.args).toMatchObject({ url: 'mailto:support@example.com' });
  });

  it("cannot open Chrome's extensions page without the extension, and a failure is not de-duplicated", async () => {
    shell.on('extension_open_url', noExtension).on('open_external', null);
    await expect(openInBrowser('chrome://extensions/')).resolves.toEqual({
      outcome: 'failed',
      error: 'Extension not connected',
    });
    expect(shell.callsOf('open_external')).toHaveLength(0);
    expect(sessionStorage.getItem('tq_browser_opener_session_opened_chrome://extensions/')).toBeNull();
    await expect(openInBrowser('chrome://extensions/')).resolves.toMatchObject({ outcome: 'failed' });
    expect(shell.callsOf('extension_open_url')).toHaveLength(2);
  });

  it('opens the Facebook home page at most once per browser session', async () => {
    shell.on('extension_open_url', null);
    await expect(openInBrowser('https://www.facebook.com/')).resolves.toEqual({ outcome: 'opened' });
    expect(sessionStorage.getItem('tq_browser_opener_session_opened_https://www.facebook.com/')).toBe('1');
    vi.advanceTimersByTime(60_000);
    await expect(openInBrowser('https://www.facebook.com/')).resolves.toEqual({ outcome: 'deduped' });
    expect(shell.callsOf('extension_open_url')).toHaveLength(1);
  });

  it('reports failure when both the extension and the system handler fail', async () => {
    shell.on('extension_open_url', noExtension).on('open_external', () => {
      throw 'Failed to open URL: no handler';
    });
    await expect(openInBrowser('https://docs.example/b')).resolves.toEqual({
      outcome: 'failed',
      error: 'Failed to open URL: no handler',
    });
  });
});
