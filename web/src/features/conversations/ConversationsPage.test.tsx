import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { useLeadsStore } from '../../shared/leads/leadsStore';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { recordedAnswer } from '../../test/contract';
import { malformed, PENDING, type RecordedCall } from '../../test/fakeShell';
import { baseShell, renderApp } from '../../test/renderApp';
import { useTriagePrefs } from './triagePrefs';

const NOW = Date.now();
const CONVERSATIONS = [
  {
    id: 't-1',
    buyerName: 'Sam Rivera',
    lastMessage: "We're pre-approved and would love a tour this weekend",
    lastMessageTime: NOW - 60_000,
    unread: true,
    listingMatch: {
      address: '12 Elm St',
      price: 450000,
      mlsId: 'M12',
      photoUrl: 'https://photos.test/12.jpg',
    },
  },
  {
    id: 't-2',
    buyerName: 'Kay4567',
    lastMessage: 'Kindly send the wire transfer details',
    lastMessageTime: NOW - 120_000,
    unread: false,
  },
  {
    id: 't-3',
    buyerName: 'Lee Park',
    lastMessage: 'Is this still available?',
    lastMessageTime: NOW - 180_000,
    unread: false,
  },
];

function shell() {
  return (
    baseShell()
      .on('fetch_conversations', { ...recordedAnswer('fetch_conversations'), conversations: CONVERSATIONS })
      // The page reads the listing facts of a match; the stand-in application server answers only a
      // confidence and a listing id, so this answer is not among the recorded ones.
      .on(
        'match_conversations',
        malformed({ matches: { 't-1': { address: '12 Elm Street', price: 455000, mlsId: 'M77' } } }),
      )
      .on('fetch_thread', (a: Record<string, unknown> | undefined) => ({
        ...recordedAnswer('fetch_thread'),
        threadId: String(a?.threadId),
        messages: [
          { id: 'm1', sender: 'buyer', text: `hello from ${String(a?.threadId)}`, timestamp: NOW - 90_000 },
          { id: 'm2', sender: 'agent', text: 'Hi! Happy to help.', timestamp: NOW - 80_000 },
        ],
      }))
      .on('plugin:notification|is_permission_granted', true)
      .on('plugin:notification|notify', null)
  );
}

// The lazily loaded chunks are compiled once up front, so a busy machine does not run out the waits.
beforeAll(async () => {
  await import('./ConversationsPage');
  await import('../../shared/conversations/SmartReplyModal');
}, 60_000);

beforeEach(() => {
  localStorage.clear();
  useTriagePrefs.setState({ hideScams: false });
  useLeadsStore.setState({ leads: [] });
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

async function open(s = shell()) {
  const result = await renderApp('/conversations', {
    signedIn: true,
    shell: s,
    profile: { firstName: 'Jane', brokerage: 'Desert Realty', displayName: 'Jane' },
  });
  await screen.findByTestId('conversation-t-1', {}, { timeout: 15_000 });
  return result;
}

describe('conversations page', () => {
  it('lists, triages, filters and hides scams', async () => {
    await open();
    const list = within(screen.getByRole('complementary', { name: 'Conversations' }));
    expect(list.getByText('3 conversations')).toBeInTheDocument();
    expect(within(screen.getByTestId('conversation-t-2')).getByText('Likely Scam')).toBeInTheDocument();
    expect(within(screen.getByTestId('conversation-t-1')).getByText('Real Buyer')).toBeInTheDocument();

    fireEvent.click(list.getByRole('button', { name: 'Real Buyer (1)' }));
    expect(list.getByText('1 of 3 conversations')).toBeInTheDocument();
    fireEvent.click(list.getByRole('button', { name: 'All (3)' }));

    fireEvent.click(list.getByRole('switch'));
    expect(screen.queryByTestId('conversation-t-2')).toBeNull();
    expect(list.getByText('1 hidden')).toBeInTheDocument();
    expect(list.getByRole('button', { name: 'All (3)' })).toBeInTheDocument();
    expect(list.getByRole('button', { name: 'Likely Scam (0)' })).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('tq_triage_prefs')!).state).toEqual({ hideScams: true });

    fireEvent.change(list.getByPlaceholderText('Search conversations...'), { target: { value: 'nothing' } });
    expect(list.getByText('No conversations match "nothing"')).toBeInTheDocument();
    fireEvent.change(list.getByPlaceholderText('Search conversations...'), { target: { value: 'elm' } });
    expect(screen.getByTestId('conversation-t-1')).toBeInTheDocument();
    expect(screen.queryByTestId('conversation-t-3')).toBeNull();
  });

  it('sends the token, the buyer message and its context with a reply request, and shows the suggestions', async () => {
    const s = shell().on('generate_reply', {
      success: true,
      suggestions: ['Sure, Saturday at 10?', 'Happy to!'],
    });
    await open(s);
    fireEvent.click(screen.getByTestId('conversation-t-1'));
    await screen.findByText('hello from t-1');
    expect(screen.getByText('Replying about: 12 Elm Street')).toBeInTheDocument();
    expect(screen.getByText('Listing# M77')).toBeInTheDocument();
    const match = s.callsOf('match_conversations')[0]!.args!.params as Record<string, unknown>;
    expect(match.access_token).toEqual(expect.any(String));
    expect(match.conversations).toHaveLength(3);

    fireEvent.click(screen.getByRole('button', { name: 'Friendly' }));
    fireEvent.click(screen.getByRole('button', { name: 'Generate Replies' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Sure, Saturday at 10?' }));
    expect(screen.getByRole('textbox', { name: 'Reply' })).toHaveValue('Sure, Saturday at 10?');
    expect(screen.getByRole('button', { name: 'Generate New Replies' })).toBeInTheDocument();
    const params = s.callsOf('generate_reply')[0]!.args!.params as Record<string, unknown>;
    expect(params).toEqual({
      access_token: expect.any(String),
      message: 'hello from t-1',
      context: {
        conversationId: 't-1',
        tone: 'friendly',
        listingContext: { address: '12 Elm Street', price: 455000, mlsId: 'M77' },
      },
    });
  });

  it.each([
    ['an answer without success', { success: false, error: 'Quota reached' }, 'Quota reached'],
    ['an answer without text', { success: false }, 'Failed to generate replies'],
    ['a refused call', new Error('Server down'), 'Server down'],
  ])('shows the reply error of %s', async (_name, answer, text) => {
    const s = shell().on('generate_reply', () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    await open(s);
    fireEvent.click(screen.getByTestId('conversation-t-3'));
    fireEvent.click(await screen.findByRole('button', { name: 'Generate Replies' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
  });

  it('adds the buyer to the pipeline once and opens the coach and templates', async () => {
    await open();
    fireEvent.click(screen.getByTestId('conversation-t-1'));
    fireEvent.click(await screen.findByRole('button', { name: '+ Add to Pipeline' }));
    expect(await screen.findByText('Sam Rivera added to Pipeline')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'In Pipeline — view' })).toBeInTheDocument();
    const leads = JSON.parse(localStorage.getItem('tq_leads_v1')!).state.leads as Record<string, unknown>[];
    expect(leads).toEqual([
      expect.objectContaining({
        name: 'Sam Rivera',
        conversationId: 't-1',
        listingAddress: '12 Elm Street',
        triageCategory: 'buyer',
        stage: 'new',
        notes: `Imported from Marketplace DM. Last message: "${CONVERSATIONS[0]!.lastMessage}"`,
      }),
    ]);

    fireEvent.click(screen.getByRole('button', { name: 'Quick Templates' }));
    const modal = await screen.findByTestId('smart-reply-modal');
    expect(
      within(within(modal).getByTestId('template-buyer-pre-approved-tour')).getByText(
        /marketing 12 Elm Street on behalf of Desert Realty.*Which works\? Jane$/,
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));

    fireEvent.click(screen.getByRole('button', { name: 'Send BBA' }));
    expect(await screen.findByTestId('buyer-agreement-coach')).toBeInTheDocument();
  });

  it.each([
    [
      'names the listing brokerage',
      [{ id: 'x', mls_number: 'M77', brokerage: 'Cactus Homes' }],
      'Cactus Homes',
    ],
    ['falls back to the agent brokerage', [{ id: 'x', mls_number: 'M77' }], 'Desert Realty'],
  ])('a template %s', async (_case, listings, brokerage) => {
    await open();
    act(() => useListingsStore.setState({ mlsListings: listings }));
    fireEvent.click(screen.getByTestId('conversation-t-1'));
    fireEvent.click(await screen.findByRole('button', { name: 'Quick Templates' }));
    const modal = await screen.findByTestId('smart-reply-modal');
    expect(
      within(within(modal).getByTestId('template-buyer-pre-approved-tour')).getByText(
        new RegExp(`marketing 12 Elm Street on behalf of ${brokerage}, not the listing agent`),
      ),
    ).toBeInTheDocument();
  });

  it('offers no BBA for a scam and drops a late thread answer', async () => {
    const pending: RecordedCall[] = [];
    const s = shell().on('fetch_thread', (_a: unknown, call: RecordedCall) => {
      pending.push(call);
      return PENDING;
    });
    await open(s);
    fireEvent.click(screen.getByTestId('conversation-t-2'));
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(screen.queryByRole('button', { name: 'Send BBA' })).toBeNull();
    fireEvent.click(screen.getByTestId('conversation-t-3'));
    await waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => {
      pending[1]!.resolve({
        ...recordedAnswer('fetch_thread'),
        messages: [{ id: 'x', sender: 'buyer', text: 'for three', timestamp: NOW }],
      });
      pending[0]!.resolve({
        ...recordedAnswer('fetch_thread'),
        messages: [{ id: 'y', sender: 'buyer', text: 'for two', timestamp: NOW }],
      });
    });
    expect(await screen.findByText('for three')).toBeInTheDocument();
    expect(screen.queryByText('for two')).toBeNull();
  });

  it('merges new conversations by id and orders them newest first', async () => {
    const s = shell();
    await open(s);
    act(() =>
      s.fire('new-conversations', {
        conversations: [
          { id: 't-3', buyerName: 'Lee Park', lastMessage: 'Can we see it tomorrow?', lastMessageTime: NOW },
          { id: 't-4', buyerName: 'Ana', lastMessage: 'hi', lastMessageTime: String(NOW - 30_000) },
        ],
      }),
    );
    await screen.findByTestId('conversation-t-4');
    const order = screen.getAllByTestId(/^conversation-/).map((el) => el.dataset.testid);
    expect(order).toEqual(['conversation-t-3', 'conversation-t-4', 'conversation-t-1', 'conversation-t-2']);
    expect(screen.getByText('Can we see it tomorrow?')).toBeInTheDocument();
  });

  it('shows a failed load in the banner', async () => {
    const s = shell().on('fetch_conversations', {
      ...recordedAnswer('fetch_conversations', 'the inbox could not be read'),
      error: 'Extension not connected',
    });
    await renderApp('/conversations', { signedIn: true, shell: s });
    expect(await screen.findByRole('alert')).toHaveTextContent('Extension not connected');
    expect(screen.getByText('No conversations yet')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeInTheDocument();
  });
});
