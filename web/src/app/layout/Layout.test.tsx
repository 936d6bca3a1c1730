import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { extensionStatus, recordedAnswer } from '../../test/contract';
import { baseShell, renderApp } from '../../test/renderApp';

beforeEach(() => {
  localStorage.clear();
  document.documentElement.classList.remove('dark');
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  // The frame reads the update manifest at mount; here it is never newer.
  vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response('{}', { status: 404 }));
});

describe('navigation bar', () => {
  it('has seven entries without admin rights; coming-soon entries cannot be chosen', async () => {
    await renderApp('/listings', { signedIn: true });
    const nav = screen.getByRole('navigation', { name: 'Main' });
    expect([...nav.children].map((el) => el.textContent?.replace(/^\S+\s/, ''))).toEqual([
      'Map',
      'Listings',
      'Open Houses Soon',
      'Campaigns Soon',
      'Activity',
      'Style Lab',
      'Cross-Brokerage Soon',
    ]);
    const soon = within(nav).getByText('Campaigns').closest('.nav-item')!;
    expect(soon).toHaveAttribute('aria-disabled', 'true');
    expect(soon).toHaveAttribute('title', 'Coming soon');
    fireEvent.click(soon);
    expect(window.location.pathname).toBe('/listings');
    expect(within(nav).getByRole('link', { name: /Listings/ })).toHaveClass('active');
    expect(within(nav).getByRole('link', { name: /Map/ })).not.toHaveClass('active');
  });
});

describe('extension notice', () => {
  it('shows once for a connection found at the first probe, and again after a drop and return', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let connected = true;
      const shell = baseShell().on('get_extension_status', () => extensionStatus(connected));
      await renderApp('/', { signedIn: true, shell });
      expect(await screen.findByText('✓ Chrome extension connected')).toBeInTheDocument();
      expect(screen.getByLabelText('Extension connected')).toHaveAttribute('title', 'Extension connected');
      await act(async () => void (await vi.advanceTimersByTimeAsync(3_000)));
      expect(screen.queryByText('✓ Chrome extension connected')).toBeNull();
      await act(async () => void (await vi.advanceTimersByTimeAsync(12_000)));
      // The frame probes at mount and 15 s later; the health pill polls the same status besides.
      expect(shell.callsOf('get_extension_status').length).toBeGreaterThanOrEqual(2);
      expect(screen.queryByText('✓ Chrome extension connected')).toBeNull();
      connected = false;
      await act(async () => void (await vi.advanceTimersByTimeAsync(15_000)));
      expect(screen.getByLabelText('Connecting to extension')).toHaveAttribute(
        'title',
        'Connecting to extension…',
      );
      connected = true;
      await act(async () => void (await vi.advanceTimersByTimeAsync(15_000)));
      expect(screen.getByText('✓ Chrome extension connected')).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('frame controls', () => {
  it('opens and closes the palette with Ctrl+K and the program event', async () => {
    const { shell } = await renderApp('/', { signedIn: true });
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(screen.getByRole('dialog', { name: 'Command palette' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'k', metaKey: true });
    expect(screen.queryByRole('dialog', { name: 'Command palette' })).toBeNull();
    act(() => shell.fire('open-command-palette'));
    expect(screen.getByRole('dialog', { name: 'Command palette' })).toBeInTheDocument();
  });

  it('switches the theme from the button and the program event, storing each choice', async () => {
    localStorage.setItem('tq_dark_mode', 'true');
    const { shell } = await renderApp('/', { signedIn: true });
    expect(document.documentElement).toHaveClass('dark');
    fireEvent.click(screen.getByTitle('Light mode'));
    expect(document.documentElement).not.toHaveClass('dark');
    expect(localStorage.getItem('tq_dark_mode')).toBe('false');
    act(() => shell.fire('toggle-dark-mode'));
    expect(document.documentElement).toHaveClass('dark');
    expect(localStorage.getItem('tq_dark_mode')).toBe('true');
    expect(screen.getByTitle('Light mode')).toBeInTheDocument();
  });

  it('opens settings from the program event', async () => {
    const { shell } = await renderApp('/', { signedIn: true });
    act(() => shell.fire('open-settings'));
    expect(await screen.findByRole('dialog')).toHaveTextContent('Settings');
  });

  it('help menu: lists its entries, closes on an outside press, and Setup Guide opens the checklist', async () => {
    await renderApp('/', { signedIn: true });
    fireEvent.click(screen.getByTitle('Help'));
    const menu = screen.getByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((b) => b.textContent),
    ).toEqual([
      'Setup Guide',
      'Documentation & FAQ',
      'Email Support',
      'Send Feedback',
      'Brokerage Permissions',
      "What's new in v1.2.84",
    ]);
    expect(menu).toHaveTextContent('Version 1.2.84');
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByTitle('Help'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Setup Guide' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(await screen.findByText('Welcome to Tressival')).toBeInTheDocument();
  });

  it('opens the brokerage permissions dialog from its window event', async () => {
    await renderApp('/', { signedIn: true });
    act(() => void window.dispatchEvent(new Event('tq-open-brokerage-attestation')));
    expect(await screen.findByRole('dialog')).toHaveTextContent(
      "Confirm permission for your brokerage's listings",
    );
  });

  it('offers the model download only on the pages that generate text', async () => {
    const shell = baseShell().on('get_ai_status', recordedAnswer('get_ai_status'));
    await renderApp('/listings', { signedIn: true, shell });
    await waitFor(() => expect(shell.callsOf('get_ai_status')).toHaveLength(1));
    expect(screen.queryByTestId('ai-model-banner')).toBeNull();
    fireEvent.click(screen.getByTitle('Search (Cmd+K)'));
    fireEvent.click(screen.getByRole('option', { name: 'Style Lab' }));
    expect(await screen.findByTestId('ai-model-banner')).toBeInTheDocument();
  });
});
