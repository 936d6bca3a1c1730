import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';

import { resetLanesForTests } from '../../shared/ipc/lanes';
import { setShellForTests } from '../../shared/ipc/shell';
import { FakeShell } from '../../test/fakeShell';
import { CommandPalette } from './CommandPalette';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderPalette(props: { onToggleDarkMode?: () => void } = {}) {
  const onClose = vi.fn();
  const onToggleDarkMode = vi.fn(props.onToggleDarkMode);
  render(
    <MemoryRouter initialEntries={['/listings']}>
      <CommandPalette isOpen onClose={onClose} onToggleDarkMode={onToggleDarkMode} />
      <Where />
    </MemoryRouter>,
  );
  const input = screen.getByPlaceholderText('Type a command or search...');
  const selected = () => screen.getByRole('option', { selected: true }).textContent;
  return { onClose, onToggleDarkMode, input, selected };
}

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell();
  setShellForTests(shell);
  resetLanesForTests();
});

describe('command palette', () => {
  it('focuses its input 50 ms after opening', () => {
    vi.useFakeTimers();
    try {
      const { input } = renderPalette();
      expect(input).not.toHaveFocus();
      act(() => vi.advanceTimersByTime(50));
      expect(input).toHaveFocus();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the selection at both ends and runs the selected row with Enter', () => {
    const { input, selected, onClose } = renderPalette();
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(selected()).toBe('Go to Dashboard');
    for (let i = 0; i < 20; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selected()).toBe('Contact Support');
    fireEvent.change(input, { target: { value: 'gd' } });
    expect(selected()).toBe('Go to Dashboard');
    expect(screen.getByText('4 commands')).toBeInTheDocument();
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selected()).toBe('Style Lab');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByTestId('where')).toHaveTextContent('/style-lab');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('says so when nothing matches, and Enter then does nothing', () => {
    const { input, onClose } = renderPalette();
    fireEvent.change(input, { target: { value: 'qqq' } });
    expect(screen.getByText('No matching commands')).toBeInTheDocument();
    expect(screen.getByText('0 commands')).toBeInTheDocument();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('selects a row under the mouse and runs it on click', () => {
    const { onToggleDarkMode, onClose, selected } = renderPalette();
    const row = screen.getByRole('option', { name: 'Toggle Dark Mode' });
    fireEvent.mouseMove(row);
    expect(selected()).toBe('Toggle Dark Mode');
    fireEvent.click(row);
    expect(onToggleDarkMode).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Escape', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Escape' })],
    ['the backdrop', () => fireEvent.mouseDown(screen.getByTestId('palette-backdrop'))],
  ])('closes with %s', (_name, act_) => {
    const { input, onClose } = renderPalette();
    act_(input);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('logs an action that throws and still closes', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onClose } = renderPalette({
      onToggleDarkMode: () => {
        throw new Error('no theme');
      },
    });
    fireEvent.click(screen.getByRole('option', { name: 'Toggle Dark Mode' }));
    expect(error).toHaveBeenCalledWith('[CommandPalette] action threw:', expect.any(Error));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Sync Marketplace asks the extension with no known ids; a failure opens the sync dialog', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('sync_via_extension', () => {
      throw 'Extension not connected';
    });
    const opened = vi.fn();
    window.addEventListener('open-sync-modal', opened);
    try {
      const { onClose } = renderPalette();
      fireEvent.click(screen.getByRole('option', { name: 'Sync Marketplace' }));
      expect(onClose).toHaveBeenCalledTimes(1);
      await waitFor(() => expect(opened).toHaveBeenCalledTimes(1));
      expect(shell.callsOf('sync_via_extension')[0]!.args).toMatchObject({ knownIds: [] });
      expect(error).toHaveBeenCalledWith(
        '[CommandPalette] Sync via extension failed:',
        'Extension not connected',
      );
    } finally {
      window.removeEventListener('open-sync-modal', opened);
    }
  });

  it('opens the help pages through the browser opener', async () => {
    shell.on('open_external', null).on('extension_open_url', () => {
      throw 'no extension';
    });
    renderPalette();
    fireEvent.click(screen.getByRole('option', { name: 'Documentation' }));
    await waitFor(() =>
      expect(shell.calls.map((c) => c.args?.url)).toContain('https://www.tressival.com/faq.html'),
    );
  });
});
