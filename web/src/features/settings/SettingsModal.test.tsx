import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { campaignRecord } from '../../test/campaigns';
import { baseShell, renderApp, session } from '../../test/renderApp';

const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';
const PHRASE = 'F eirmbdzilb tql ulvqtp nlyrpvcczmuxca';

beforeEach(() => {
  localStorage.clear();
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

function shellWith(metadata?: Record<string, unknown>) {
  const shell = baseShell().on('get_app_info', {
    name: 'Tressival',
    version: '1.2.84',
    platform: 'linux',
    arch: 'x86_64',
  });
  if (metadata) {
    const s = session(1);
    const withMeta = { ...s, user: { ...s.user, user_metadata: metadata } };
    const stored = JSON.stringify(withMeta);
    shell.on('plugin:protected-storage|get', (a: Record<string, unknown> | undefined) =>
      a?.key === 'tq_session' ? stored : null,
    );
    // A refreshed session carries the same account.
    shell.on('refresh_token', withMeta);
    const on = shell.on.bind(shell);
    shell.on = (cmd, handler) => (cmd === 'refresh_token' ? shell : on(cmd, handler));
  }
  return shell;
}

async function openSettings(
  tab?: string,
  options: { metadata?: Record<string, unknown>; profile?: object } = {},
) {
  const result = await renderApp('/', {
    signedIn: true,
    shell: shellWith(options.metadata),
    profile: options.profile,
  });
  act(() => {
    window.dispatchEvent(new CustomEvent('open-settings', { detail: tab ? { tab } : undefined }));
  });
  const dialog = await screen.findByRole('dialog', { name: 'Settings' });
  return { ...result, dialog: within(dialog) };
}

const stored = (key: string) =>
  JSON.parse(localStorage.getItem(key) ?? 'null') as Record<string, unknown> | null;

describe('settings dialog', () => {
  it('opens on Posting Defaults, on the profile tab when asked for compliance, and keeps the tab otherwise', async () => {
    const { dialog } = await openSettings();
    expect(dialog.getByRole('tab', { name: 'Posting Defaults' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(dialog.getByRole('button', { name: 'Close' }));
    act(() => {
      window.dispatchEvent(new CustomEvent('open-settings', { detail: { tab: 'compliance' } }));
    });
    const again = within(await screen.findByRole('dialog', { name: 'Settings' }));
    expect(again.getByRole('tab', { name: 'Profile & Compliance' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    act(() => {
      window.dispatchEvent(new CustomEvent('open-settings', { detail: { tab: 'bogus' } }));
    });
    const third = within(await screen.findByRole('dialog', { name: 'Settings' }));
    expect(third.getByRole('tab', { name: 'Profile & Compliance' })).toHaveAttribute('aria-selected', 'true');
  });

  it('takes the licence state from the account once, while the state is still the default', async () => {
    const { dialog } = await openSettings('profile', { metadata: { license_state: 'Nevada' } });
    await waitFor(() => expect(stored('tq_settings_compliance')?.state).toBe('Nevada'));
    fireEvent.change(dialog.getByRole('combobox'), { target: { value: 'Texas' } });
    expect(stored('tq_settings_compliance')?.state).toBe('Texas');
    expect(dialog.getByText('✓ Saved')).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('button', { name: 'Close' }));
    act(() => {
      window.dispatchEvent(new CustomEvent('open-settings'));
    });
    await screen.findByRole('dialog', { name: 'Settings' });
    expect(stored('tq_settings_compliance')?.state).toBe('Texas');
  });

  it('enables the override only for the exact phrase, spaces around it allowed', async () => {
    const { dialog } = await openSettings('profile');
    fireEvent.click(dialog.getByRole('switch', { name: 'Cross-Brokerage Override' }));
    const ask = within(
      (await screen.findByText('Enable permission override')).closest<HTMLElement>('[role=dialog]')!,
    );
    const field = ask.getByLabelText('Confirmation phrase');
    const enable = ask.getByRole('button', { name: 'Enable override' });
    fireEvent.change(field, { target: { value: PHRASE.toLowerCase() } });
    expect(enable).toBeDisabled();
    fireEvent.change(field, { target: { value: `  ${PHRASE} ` } });
    expect(enable).toBeEnabled();
    fireEvent.click(enable);
    const record = stored('tq_settings_cross_brokerage_override');
    expect(record).toMatchObject({ enabled: true, acknowledgedBy: USER_ID, confirmationText: PHRASE });
    expect(Number.isNaN(Date.parse(String(record?.acknowledgedAt)))).toBe(false);
    expect(dialog.getByText('ACTIVE')).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('switch', { name: 'Cross-Brokerage Override' }));
    expect(stored('tq_settings_cross_brokerage_override')).toEqual({ enabled: false });
  });

  it('saves profile edits at once and sends one backend save 800 ms after the last of them', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 201 }));
    const { dialog } = await openSettings('profile');
    await waitFor(() => expect(dialog.getByLabelText('First Name')).toBeInTheDocument());
    const profileCalls = () => fetchMock.mock.calls.filter(([url]) => String(url).includes('agent_profiles'));
    // The session's own profile pull, then its push of the local profile the backend lacks.
    await waitFor(() => expect(profileCalls()).toHaveLength(2));
    fetchMock.mockClear();
    vi.useFakeTimers();
    const city = dialog.getByLabelText('City');
    for (const value of ['P', 'Ph', 'Pho', 'Phoe', 'Phoenix ']) {
      fireEvent.change(city, { target: { value } });
      act(() => void vi.advanceTimersByTime(100));
    }
    expect(stored('tq_agent_profile')?.city).toBe('Phoenix');
    expect((city as HTMLInputElement).value).toBe('Phoenix ');
    act(() => void vi.advanceTimersByTime(699));
    expect(profileCalls()).toHaveLength(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(profileCalls()).toHaveLength(1);
    const [url, init] = profileCalls()[0] as [string, RequestInit];
    expect(url).toBe('https://project.example/rest/v1/agent_profiles');
    expect(init.headers).toMatchObject({
      apikey: 'anon',
      Prefer: 'resolution=merge-duplicates,return=minimal',
    });
    expect(JSON.parse(String(init.body))).toMatchObject({
      user_id: USER_ID,
      display_name: 'Jane',
      email_private: 'agent@example.com',
    });
    act(() => void vi.advanceTimersByTime(5_000));
    expect(profileCalls()).toHaveLength(1);
  });

  it('removing the headshot drops it from the stored profile; a wrong file type is refused before upload', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 201 }));
    const { dialog } = await openSettings('profile', {
      profile: { firstName: 'Jane', headshotUrl: 'https://project.example/h.png', licenseNumber: 'L' },
    });
    fireEvent.click(await dialog.findByRole('button', { name: 'Remove' }));
    expect(stored('tq_agent_profile')).not.toHaveProperty('headshotUrl');
    expect(dialog.getByTestId('headshot')).toHaveTextContent('J');
    const input = document.querySelector<HTMLInputElement>('input[type=file][accept^="image"]')!;
    fireEvent.change(input, { target: { files: [new File(['gif'], 'a.gif', { type: 'image/gif' })] } });
    expect(await dialog.findByText('Use JPG, PNG, or WEBP')).toBeInTheDocument();
    expect(fetchMock.mock.calls.filter(([u]) => String(u).includes('storage'))).toHaveLength(0);
  });

  it('previews custom attribution with placeholders in capitals', async () => {
    const { dialog } = await openSettings('profile', {
      profile: { firstName: 'Jane', lastName: 'Agent', brokerage: 'Desert Realty' },
    });
    fireEvent.click(dialog.getByLabelText('Custom — write your own…'));
    fireEvent.change(dialog.getByLabelText('Custom attribution'), {
      target: { value: 'By {AGENT} ({AGENT_BROKERAGE})' },
    });
    expect(dialog.getByTestId('attribution-preview')).toHaveTextContent(
      'Preview: By Jane Agent (Desert Realty)',
    );
    expect(stored('tq_settings_compliance')).toMatchObject({
      attributionStyle: 'custom',
      customAttribution: 'By {AGENT} ({AGENT_BROKERAGE})',
    });
  });

  it('shows the update check result for six seconds and gives up on silence after nine', async () => {
    const { dialog } = await openSettings('about');
    await waitFor(() => expect(dialog.getByTestId('app-version')).toHaveTextContent('1.2.84'));
    vi.useFakeTimers();
    const seen: string[] = [];
    window.addEventListener('tq:check-for-updates', () => seen.push('asked'));
    fireEvent.click(dialog.getByRole('button', { name: 'Check for Updates' }));
    expect(seen).toEqual(['asked']);
    act(() => {
      window.dispatchEvent(
        new CustomEvent('tq:update-check-result', { detail: { found: false, reason: 'dev' } }),
      );
    });
    expect(dialog.getByRole('button', { name: 'Updates run in the installed app' })).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(5_999));
    expect(dialog.getByRole('button', { name: 'Updates run in the installed app' })).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(1));
    fireEvent.click(dialog.getByRole('button', { name: 'Check for Updates' }));
    expect(dialog.getByRole('button', { name: 'Checking…' })).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(9_000));
    expect(dialog.getByRole('button', { name: 'Check for Updates' })).toBeInTheDocument();
  });

  it('resets the settings, and clears every tq_ key but nothing else after the confirm', async () => {
    const { dialog, shell } = await openSettings('data');
    shell.on('plugin:dialog|confirm', true);
    localStorage.setItem('tq_settings_posting', JSON.stringify({ photosPerPost: 40 }));
    localStorage.setItem('tq_photos_folder', '/photos');
    localStorage.setItem('tq_scheduled_posts', '[1,2,3]');
    localStorage.setItem('other_app', 'stays');
    const announced = vi.fn();
    window.addEventListener('tq-compliance-updated', announced);
    fireEvent.click(dialog.getByRole('button', { name: 'Reset All Settings' }));
    window.removeEventListener('tq-compliance-updated', announced);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(stored('tq_settings_posting')?.photosPerPost).toBe(10);
    expect(stored('tq_settings_compliance')?.state).toBe('Arizona');
    expect(localStorage.getItem('tq_settings_autorenew')).toBe('false');
    expect(localStorage.getItem('tq_photos_folder')).toBeNull();
    expect(localStorage.getItem('tq_scheduled_posts')).toBe('[1,2,3]');

    fireEvent.click(dialog.getByRole('button', { name: 'Clear All App Data' }));
    expect(
      await screen.findByText('All app data cleared. Restart the app for a fresh start.'),
    ).toBeInTheDocument();
    // The event log may buffer an event logged after the clear by the pages kept mounted.
    const left = Object.keys(localStorage).filter((k) => k.startsWith('tq_') && k !== 'tq_event_buffer');
    expect(left).toEqual([]);
    expect(localStorage.getItem('other_app')).toBe('stays');
    expect(dialog.getByRole('button', { name: 'Clear Scheduled Posts (0)' })).toBeInTheDocument();
    expect(shell.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({ title: 'Clear All App Data' });
  });

  it.each<[string, string, string[]]>([
    ['Delete All Campaigns', 'campaigns', ['Delete All Campaigns', 'Yes, Delete All']],
    ['Clear All App Data', 'data', ['Clear All App Data']],
  ])('%s takes the campaigns out of the store that runs them', async (_name, tab, clicks) => {
    act(() => useCampaignStore.getState().addCampaign(campaignRecord({ id: 'c9', name: 'Nightly' })));
    const { dialog, shell } = await openSettings(tab);
    shell.on('plugin:dialog|confirm', true);
    for (const name of clicks) fireEvent.click(await dialog.findByRole('button', { name }));
    await waitFor(() => expect(useCampaignStore.getState().campaigns).toEqual([]));
    expect(useCampaignStore.getState().getActiveCampaigns()).toEqual([]);
    // A later change of the store must not write the deleted campaign back.
    act(() => useCampaignStore.getState().clearCampaignWizardDraft());
    expect(localStorage.getItem('tq_campaigns') ?? '').not.toContain('c9');
  });
});
