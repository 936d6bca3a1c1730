import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { useListingsStore } from '../../shared/stores/listingsStore';
import { listingRow, recordedAnswer } from '../../test/contract';
import { baseShell, renderApp } from '../../test/renderApp';

const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';

beforeEach(() => {
  localStorage.clear();
  useListingsStore.getState().clearAll();
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

async function openFeedback(answer: unknown) {
  const shell = baseShell().on('get_app_info', recordedAnswer('get_app_info')).on('submit_feedback', answer);
  await renderApp('/', { signedIn: true, shell });
  act(() => {
    window.dispatchEvent(new CustomEvent('open-settings', { detail: { tab: 'about' } }));
  });
  fireEvent.click(await screen.findByRole('button', { name: 'Send Feedback' }));
  const card = await waitFor(() => {
    const found = [...document.querySelectorAll<HTMLElement>('[role=dialog]')].find(
      (d) => d.querySelector('.modal-title')?.textContent === 'Send feedback',
    );
    if (!found) throw new Error('feedback dialog not open');
    return found;
  });
  return { shell, dialog: within(card) };
}

describe('feedback dialog', () => {
  it('refuses text beyond 4000 characters and turns the counter red from 3600', async () => {
    const { dialog } = await openFeedback(recordedAnswer('submit_feedback'));
    const box = dialog.getByRole('textbox');
    const counter = dialog.getByTestId('feedback-counter');
    expect(dialog.getByRole('button', { name: 'Send feedback' })).toBeDisabled();
    fireEvent.change(box, { target: { value: 'a'.repeat(3599) } });
    expect(counter.style.color).not.toBe('var(--danger)');
    fireEvent.change(box, { target: { value: 'a'.repeat(3600) } });
    expect(counter.style.color).toBe('var(--danger)');
    fireEvent.change(box, { target: { value: 'b'.repeat(4001) } });
    expect((box as HTMLTextAreaElement).value).toBe('b'.repeat(4000));
    expect(counter).toHaveTextContent('4000/4000');
  });

  it('sends the type, trimmed message and diagnostics, then thanks the agent', async () => {
    const { shell, dialog } = await openFeedback(recordedAnswer('submit_feedback'));
    fireEvent.click(dialog.getByRole('radio', { name: /Feature request/ }));
    expect(dialog.getByRole('textbox')).toHaveAttribute('placeholder', 'What would you like the app to do?');
    fireEvent.change(dialog.getByRole('textbox'), { target: { value: '  Dark map please  ' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Send feedback' }));
    expect(await dialog.findByText('Got it. I read every email.')).toBeInTheDocument();
    const params = shell.callsOf('submit_feedback')[0]!.args!.params as Record<string, unknown>;
    expect(params).toMatchObject({
      type: 'feature-request',
      message: 'Dark map please',
      include_diagnostics: true,
      app_version: '1.2.84',
      diagnostics: { app_version: '1.2.84', url: '/' },
    });
    expect(typeof params.access_token).toBe('string');
  });

  it.each([
    ['an empty error text', '', 'Something went wrong sending your feedback. Please try again.'],
    ['the program error text', 'Feedback submission failed', 'Feedback submission failed'],
  ])('on failure with %s shows it in the form, keeping the message', async (_n, error, shown) => {
    const { dialog } = await openFeedback(() => Promise.reject(error));
    fireEvent.change(dialog.getByRole('textbox'), { target: { value: 'It broke' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Send feedback' }));
    expect(await dialog.findByRole('alert')).toHaveTextContent(shown);
    expect(dialog.getByRole('textbox')).toHaveValue('It broke');
  });
});

describe('own-brokerage attestation dialog', () => {
  async function open(profile: object) {
    // The listings come through the page's own sync, so nothing else overwrites them.
    const rows = ['Acme Realty LLC', 'Acme Realty', 'ACME REALTY (AR01)', 'Summit Homes'].map(
      (brokerage, i) =>
        listingRow({
          id: `m${i}`,
          brokerage,
          address: `${i} Main`,
        }),
    );
    const shell = baseShell().on('fetch_listings', rows).on('fetch_facebook_listings', []);
    await renderApp('/', { signedIn: true, profile, shell });
    await waitFor(() => expect(useListingsStore.getState().mlsListings).toHaveLength(4));
    act(() => {
      window.dispatchEvent(new CustomEvent('tq-open-brokerage-attestation'));
    });
  }

  it('saves the identity, splits the name, and stores the yes for the typed brokerage', async () => {
    await open({ licenseNumber: 'L9', bookingUrl: 'https://cal.com/j/t' });
    await screen.findByText('What brokerage are you with?');
    fireEvent.change(screen.getByLabelText('Your full name'), { target: { value: ' Mary Ann Smith ' } });
    const field = screen.getByLabelText('Brokerage name — type to search, click to select');
    await waitFor(() => expect(document.activeElement).toBe(field));
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'acme' } });
    // The map page behind the dialog has filter options of its own.
    const dialog = within(field.closest<HTMLElement>('[role=dialog]')!);
    const option = await dialog.findByRole('option');
    expect(option).toHaveTextContent('Acme Realty 3 listings (3 variants in your data)');
    // A later listings refresh may redraw the list; pressing the fresh entry again is harmless.
    await waitFor(() => {
      const entry = dialog.queryByRole('option');
      if (entry) fireEvent.click(within(entry).getByRole('button'));
      expect(screen.getByTestId('brokerage-hint')).toHaveTextContent(
        '✓ 3 listings from "Acme Realty" in your data',
      );
    });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(JSON.parse(localStorage.getItem('tq_agent_profile')!)).toEqual({
      firstName: 'Mary',
      lastName: 'Ann Smith',
      brokerage: 'Acme Realty',
      email: 'agent@example.com',
      licenseNumber: 'L9',
      bookingUrl: 'https://cal.com/j/t',
    });
    await screen.findByText("Confirm permission for your brokerage's listings");
    fireEvent.click(screen.getByRole('button', { name: 'Yes, I have permission' }));
    await waitFor(() =>
      expect(screen.queryByText("Confirm permission for your brokerage's listings")).toBeNull(),
    );
    const record = JSON.parse(localStorage.getItem('tq_own_brokerage_attestation')!);
    expect(record.state.attestation).toMatchObject({
      status: 'yes',
      brokerage: 'Acme Realty',
      attestedBy: USER_ID,
      declinedAt: null,
    });
  });

  it('skipping either step stores nothing', async () => {
    await open({ brokerage: 'Summit Homes', firstName: 'Jo' });
    fireEvent.click(await screen.findByRole('button', { name: 'Skip — answer later in Settings' }));
    expect(localStorage.getItem('tq_own_brokerage_attestation')).toBeNull();
    act(() => {
      localStorage.setItem('tq_agent_profile', JSON.stringify({ firstName: 'Jo' }));
      window.dispatchEvent(new CustomEvent('tq-open-brokerage-attestation'));
    });
    fireEvent.click(await screen.findByRole('button', { name: "Skip for now — I'll set this in Settings" }));
    expect(localStorage.getItem('tq_own_brokerage_attestation')).toBeNull();
    expect(JSON.parse(localStorage.getItem('tq_agent_profile')!)).toEqual({ firstName: 'Jo' });
  });

  it('opens from the help menu with the profile brokerage, trimmed', async () => {
    const rows = [listingRow({ id: 'm1', brokerage: 'Summit Homes', address: '1 Main' })];
    const shell = baseShell().on('fetch_listings', rows).on('fetch_facebook_listings', []);
    await renderApp('/', {
      signedIn: true,
      profile: { brokerage: '  Summit Homes ', firstName: 'Jo' },
      shell,
    });
    fireEvent.click(screen.getByTitle('Help'));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Brokerage Permissions' }));
    expect(await screen.findByText("Confirm permission for your brokerage's listings")).toBeInTheDocument();
    expect(screen.getAllByText(/Summit Homes/).length).toBeGreaterThan(0);
    expect(screen.queryByText(/ {2}Summit Homes/)).toBeNull();
  });
});
