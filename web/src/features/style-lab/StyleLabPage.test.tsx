import { fireEvent, screen, waitFor, within } from '@testing-library/react';

import { installSelfTest } from '../../shared/health/selfTest';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { listingRow, recordedAnswer } from '../../test/contract';
import { PENDING } from '../../test/fakeShell';
import { baseShell, renderApp } from '../../test/renderApp';
import { useVoiceExampleStore } from './voiceExampleStore';

const rows = (n: number) =>
  Array.from({ length: n }, (_, i) =>
    listingRow({
      id: `L${i}`,
      address: `${100 + i} Ocotillo Rd`,
      city: 'Mesa',
      state: 'AZ',
      zip_code: '85201',
      list_price: 465_000 + i,
      bedrooms: 4,
      bathrooms: 2,
      sqft: 2150,
      brokerage: 'Other Realty',
      status: 'Active',
    }),
  );

function shellWith(reply: unknown = { text: 'A bright four-bedroom home in Mesa.' }) {
  return baseShell()
    .on('fetch_listings', rows(60))
    .on('fetch_facebook_listings', [])
    .on('fetch_listing_detail', {
      ...recordedAnswer('fetch_listing_detail'),
      description: 'Long MLS remarks',
      features_summary: '',
    })
    .on('generate_description_v2', reply)
    .on('plugin:dialog|confirm', true);
}

const page = () => within(screen.getByTestId('page-style-lab'));

async function openWithListing(shell = shellWith()) {
  await renderApp('/style-lab', { signedIn: true, shell });
  await screen.findByTestId('page-style-lab', {}, { timeout: 15_000 });
  await waitFor(() => expect(useListingsStore.getState().mlsListings).toHaveLength(60), { timeout: 15_000 });
  const search = page().getByPlaceholderText('Search listings by address...');
  fireEvent.change(search, { target: { value: '142 ocotillo' } });
  fireEvent.click(page().getByRole('option', { name: /142 Ocotillo Rd/ }));
  return shell;
}

beforeEach(() => {
  localStorage.clear();
  useListingsStore.getState().clearAll();
  useVoiceExampleStore.setState({ examples: [], enabled: false });
  installSelfTest(async () => ({ ok: true, totalMs: 12 }));
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => installSelfTest(null));

describe('Style Lab', () => {
  it('lists at most 50 listings without a search and fills the card from the chosen one', async () => {
    await renderApp('/style-lab', { signedIn: true, shell: shellWith() });
    await screen.findByTestId('page-style-lab', {}, { timeout: 15_000 });
    await waitFor(() => expect(useListingsStore.getState().mlsListings).toHaveLength(60), {
      timeout: 15_000,
    });
    expect(page().getByText('Select a listing to get started')).toBeInTheDocument();
    fireEvent.focus(page().getByPlaceholderText('Search listings by address...'));
    const list = within(page().getByRole('listbox', { name: 'Listings' }));
    expect(list.getAllByRole('option')).toHaveLength(50);
    expect(list.getAllByRole('option')[0]).toHaveTextContent('Mesa, AZ · $465,000 · 4bd/2ba');
    fireEvent.change(page().getByPlaceholderText('Search listings by address...'), {
      target: { value: 'nowhere' },
    });
    expect(page().getByText('No listings match your search')).toBeInTheDocument();
    fireEvent.change(page().getByPlaceholderText('Search listings by address...'), {
      target: { value: '159' },
    });
    fireEvent.click(within(page().getByRole('listbox', { name: 'Listings' })).getByRole('option'));
    expect(page().queryByRole('listbox')).toBeNull();
    expect(page().getByTestId('stylelab-listing-card')).toHaveTextContent('4 bd / 2 ba · 2,150 sqft');
  });

  it('stores the style on mount and on every change, and sends it with the listing detail', async () => {
    localStorage.setItem('tq_ai_style', JSON.stringify({ tone: 'Casual', language: 'Spanish' }));
    useVoiceExampleStore.setState({
      examples: [{ id: 've_1_abcdef', text: 'x'.repeat(80), createdAt: '2026-01-01T00:00:00Z' }],
      enabled: true,
    });
    const logged = vi.spyOn(eventLogger, 'log');
    const shell = await openWithListing();
    expect(JSON.parse(localStorage.getItem('tq_ai_style')!)).toMatchObject({
      tone: 'Auto',
      languages: ['Spanish'],
    });

    fireEvent.click(
      within(page().getByRole('group', { name: 'Tone' })).getByRole('button', { name: 'Punchy' }),
    );
    expect(
      page().getByText('Short, high-energy bursts that lead with the best feature.'),
    ).toBeInTheDocument();
    fireEvent.click(
      within(page().getByRole('group', { name: 'Highlights list' })).getByRole('button', { name: 'Emoji' }),
    );
    expect(page().getByText('🛏️ 8 beds · 🛁 2 baths · 📐 1,850 sqft')).toBeInTheDocument();
    fireEvent.click(page().getByRole('button', { name: 'Pool' }));
    expect(page().getByRole('combobox', { name: 'Call to action preset' })).toBeDisabled();
    fireEvent.click(page().getByRole('switch', { name: 'Call to action' }));
    fireEvent.change(page().getByRole('combobox', { name: 'Call to action preset' }), {
      target: { value: 'tour' },
    });
    expect(page().getByText('Message me to set up a time to see it in person.')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('tq_ai_style')!)).toMatchObject({
      tone: 'Punchy',
      includeBulletPoints: true,
      includeEmojis: true,
      highlightFields: ['beds', 'baths', 'sqft', 'pool'],
      callToAction: true,
      ctaPreset: 'tour',
    });

    fireEvent.click(page().getByRole('button', { name: 'Generate Copy' }));
    const box = await page().findByRole('textbox', { name: 'Generated Copy' });
    expect((box as HTMLTextAreaElement).value.startsWith('A bright four-bedroom home in Mesa.')).toBe(true);
    const req = shell.callsOf('generate_description_v2')[0]!.args!.req as Record<
      string,
      Record<string, unknown>
    >;
    expect(req.listing).toMatchObject({ id: 'L42', description: 'Long MLS remarks' });
    expect(req.voice).toMatchObject({
      tone: 'Punchy',
      languages: ['English'],
      cta_preset: 'tour',
      voice_examples: ['x'.repeat(80)],
    });
    expect(shell.callsOf('fetch_listing_detail')[0]!.args!.params).toMatchObject({ listing_id: 'L42' });
    expect(page().getByText('Not auto-checked — review before posting')).toBeInTheDocument();
    expect(logged).toHaveBeenCalledWith(
      'ai.generate_completed',
      'ai_copy',
      'L42',
      expect.objectContaining({ model: 'qwen3.5-2b', voice_mode_used: true, voice_example_count: 1 }),
    );
  });

  it('stamps no footer on an empty reply', async () => {
    await openWithListing(shellWith({ text: '' }));
    fireEvent.click(page().getByRole('button', { name: 'Generate Copy' }));
    const box = await page().findByRole('textbox', { name: 'Generated Copy' });
    expect((box as HTMLTextAreaElement).value).toBe('');
  });

  it('asks before exposing the address, and only turns it on when confirmed', async () => {
    const shell = await openWithListing(shellWith().on('plugin:dialog|confirm', false));
    const toggle = page().getByRole('switch', { name: 'Show address' });
    fireEvent.click(toggle);
    await waitFor(() => expect(shell.callsOf('plugin:dialog|confirm')).toHaveLength(1));
    expect(shell.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({
      message: 'Are you sure you want to turn this on and expose the address on your postings?',
    });
    expect(toggle).not.toBeChecked();
    shell.on('plugin:dialog|confirm', true);
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle).toBeChecked());
  });

  it('stops on a failed pre-flight with the fix code and a hint, and Retry clears it', async () => {
    installSelfTest(async () => ({
      ok: false,
      firstFailure: { id: 'backend', message: 'network unreachable' },
    }));
    const shell = await openWithListing();
    fireEvent.click(page().getByRole('button', { name: 'Generate Copy' }));
    const alert = await page().findByRole('alert');
    expect(alert).toHaveTextContent("Couldn't generate AI copy");
    expect(alert).toHaveTextContent('PREFLIGHT_FAIL: network unreachable');
    expect(alert).toHaveTextContent('Check your internet connection.');
    expect(shell.callsOf('generate_description_v2')).toHaveLength(0);
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    expect(page().queryByRole('alert')).toBeNull();
  });

  it('shows a command failure text and keeps the button busy while generating', async () => {
    const shell = await openWithListing(
      shellWith().on('generate_description_v2', (_a: unknown, call: { reject: (e: unknown) => void }) => {
        setTimeout(() => call.reject('Task timed out after 120000ms'), 50);
        return PENDING;
      }),
    );
    fireEvent.click(page().getByRole('button', { name: 'Generate Copy' }));
    expect(await page().findByRole('button', { name: 'Generating...' })).toBeDisabled();
    const alert = await page().findByRole('alert');
    expect(alert).toHaveTextContent('Task timed out after 120000ms');
    expect(alert).toHaveTextContent('The request took too long.');
    expect(page().getByRole('button', { name: 'Generate Copy' })).toBeEnabled();
    expect(shell.callsOf('generate_description_v2')).toHaveLength(1);
  });
});

describe('Voice Mode nudge', () => {
  it('shows once, and the close button hides it for good', async () => {
    const logged = vi.spyOn(eventLogger, 'log');
    await renderApp('/style-lab', { signedIn: true, shell: shellWith() });
    await screen.findByTestId('page-style-lab', {}, { timeout: 15_000 });
    const nudge = page().getByTestId('voice-mode-nudge');
    expect(nudge).toHaveTextContent('Make the AI sound like you, not like ChatGPT.');
    expect(logged).toHaveBeenCalledWith('voice_mode.nudge_rendered', 'voice_mode', null, {
      example_count_at_render: 0,
    });
    fireEvent.click(within(nudge).getByRole('button', { name: 'Dismiss Voice Mode nudge' }));
    expect(page().queryByTestId('voice-mode-nudge')).toBeNull();
    expect(localStorage.getItem('tq_voice_mode_nudge_dismissed')).toBe('1');
    expect(logged).toHaveBeenCalledWith('voice_mode.nudge_dismissed', 'voice_mode', null, {
      reason: 'x_clicked',
    });
  });

  it('stays hidden and is marked seen when examples already exist', async () => {
    useVoiceExampleStore.setState({
      examples: [{ id: 've_1_abcdef', text: 'y'.repeat(70), createdAt: '2026-01-01T00:00:00Z' }],
      enabled: false,
    });
    await renderApp('/style-lab', { signedIn: true, shell: shellWith() });
    await screen.findByTestId('page-style-lab', {}, { timeout: 15_000 });
    expect(page().queryByTestId('voice-mode-nudge')).toBeNull();
    expect(localStorage.getItem('tq_voice_mode_nudge_dismissed')).toBe('1');
  });

  it('scrolls to the training panel and pulses it', async () => {
    const anchor = document.createElement('div');
    anchor.id = 'voice-training-panel-anchor';
    anchor.scrollIntoView = vi.fn();
    document.body.append(anchor);
    await renderApp('/style-lab', { signedIn: true, shell: shellWith() });
    await screen.findByTestId('page-style-lab', {}, { timeout: 15_000 });
    fireEvent.click(page().getByRole('button', { name: 'Train your voice' }));
    expect(anchor.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(anchor).toHaveClass('tq-voice-nudge-pulse');
    await waitFor(() => expect(anchor).not.toHaveClass('tq-voice-nudge-pulse'));
    expect(localStorage.getItem('tq_voice_mode_nudge_dismissed')).toBe('1');
    anchor.remove();
  });
});
