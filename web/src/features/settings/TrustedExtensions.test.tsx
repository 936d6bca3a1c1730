import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { PENDING } from '../../test/fakeShell';
import { baseShell, renderApp } from '../../test/renderApp';

const ID = 'bhjdkmlepnkaoinpfgcbhjdkmlepnkao';
const OTHER = 'cccccccccccccccccccccccccccccccc';

beforeEach(() => {
  localStorage.clear();
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

// What the program answers: ids allowed by the agent, with the version each reported (null until then).
const listed = {
  configured: [],
  trusted: [
    { allowedAt: '2026-03-04T05:06:07.000Z', id: ID, version: '1.4.2' },
    { allowedAt: '2026-03-05T00:00:00.000Z', id: OTHER, version: null },
  ],
};

async function openAccount(shell = baseShell()) {
  await renderApp('/', { signedIn: true, shell });
  act(() => {
    window.dispatchEvent(new CustomEvent('open-settings', { detail: { tab: 'account' } }));
  });
  const dialog = within(await screen.findByRole('dialog', { name: 'Settings' }));
  return { shell, section: within(await dialog.findByRole('region', { name: 'Browser extensions' })) };
}

describe('trusted browser extensions in Settings → Account', () => {
  it('lists each allowed extension with its version, and removing one shows the list the program answers', async () => {
    const shell = baseShell()
      .on('list_trusted_extensions', listed)
      .on('remove_trusted_extension', { configured: [], trusted: [listed.trusted[1]] });
    const { section } = await openAccount(shell);
    expect(await section.findByText(ID)).toBeInTheDocument();
    expect(section.getByText(/Version 1\.4\.2/)).toBeInTheDocument();
    expect(section.getByText(/Version not reported yet/)).toBeInTheDocument();

    fireEvent.click(section.getByRole('button', { name: `Remove ${ID}` }));
    await waitFor(() => expect(section.queryByText(ID)).toBeNull());
    expect(section.getByText(OTHER)).toBeInTheDocument();
    expect(shell.callsOf('remove_trusted_extension').map((c) => c.args)).toEqual([{ id: ID }]);
  });

  it('keeps the buttons off while a removal is under way', async () => {
    const shell = baseShell().on('list_trusted_extensions', listed).on('remove_trusted_extension', PENDING);
    const { section } = await openAccount(shell);
    fireEvent.click(await section.findByRole('button', { name: `Remove ${ID}` }));
    await waitFor(() => expect(section.getByRole('button', { name: `Remove ${OTHER}` })).toBeDisabled());
    expect(section.getByRole('button', { name: `Remove ${ID}` })).toHaveTextContent('Removing…');
  });

  it('shows the program’s error text and the list as it stands after a failed removal', async () => {
    let removed = false;
    const shell = baseShell()
      .on('list_trusted_extensions', () =>
        removed ? { configured: [], trusted: [listed.trusted[1]] } : listed,
      )
      .on('remove_trusted_extension', () => {
        removed = true;
        throw 'The extension was removed for this run, but the list could not be saved: disk full';
      });
    const { section } = await openAccount(shell);
    fireEvent.click(await section.findByRole('button', { name: `Remove ${ID}` }));
    expect(await section.findByRole('alert')).toHaveTextContent('could not be saved: disk full');
    await waitFor(() => expect(section.queryByText(ID)).toBeNull());
  });

  it('says so when nothing is allowed yet', async () => {
    const { section } = await openAccount();
    expect(await section.findByText('No browser extension is allowed yet.')).toBeInTheDocument();
  });

  it('names the build’s own ids when they are configured, with nothing to remove', async () => {
    const { section } = await openAccount(
      baseShell().on('list_trusted_extensions', { configured: [ID], trusted: [] }),
    );
    expect(
      await section.findByText(new RegExp(`only to its own companion extension \\(${ID}\\)`)),
    ).toBeInTheDocument();
    expect(section.queryByRole('button')).toBeNull();
  });
});
