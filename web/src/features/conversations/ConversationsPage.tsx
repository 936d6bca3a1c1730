import './conversations.css';
import '../../shared/conversations/conversations.css';

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { listingBrokerageFor } from '../../shared/conversations/listingBrokerage';
import { triageMessage, type TriageResult } from '../../shared/conversations/triage';
import { ipc_api } from '../../shared/ipc/api';
import { subscribeEvent } from '../../shared/ipc/events';
import { useLeadsStore } from '../../shared/leads/leadsStore';
import { errorText } from '../../shared/lib/errors';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { useToast } from '../../shared/ui/Toast';
import { alertNewBuyers } from './buyerAlerts';
import { ConversationList } from './ConversationList';
import {
  readConversations,
  sortKey,
  type Conversation,
  type ListingMatch,
  type ThreadMessage,
} from './model';
import { ReplyPanel, type ReplyAnswer } from './ReplyPanel';
import { ThreadView } from './ThreadView';
import { useTriagePrefs } from './triagePrefs';

const SmartReplyModal = lazy(() =>
  import('../../shared/conversations/SmartReplyModal').then((m) => ({ default: m.SmartReplyModal })),
);
const BuyerAgreementCoach = lazy(() =>
  import('../../shared/conversations/SmartReplyModal').then((m) => ({ default: m.BuyerAgreementCoach })),
);

function logTriage(action: string, metadata: Record<string, unknown>): void {
  eventLogger.log(action, 'dm_triage', null, metadata);
}

function logDistribution(conversations: readonly Conversation[], triage: ReadonlyMap<string, TriageResult>) {
  const counts = { buyer: 0, generic: 0, scam: 0, awaiting_buyer: 0 };
  for (const c of conversations) counts[triage.get(c.id)?.category ?? 'generic'] += 1;
  const total = conversations.length;
  logTriage('dm_triage.inbox_distribution', {
    total,
    ...counts,
    buyer_pct: Math.round((counts.buyer / total) * 100),
    scam_pct: Math.round((counts.scam / total) * 100),
  });
}

function triageAll(conversations: readonly Conversation[]): Map<string, TriageResult> {
  return new Map(
    conversations.map((c) => [c.id, triageMessage(c.lastMessage ?? '', { buyerName: c.buyerName })]),
  );
}

/** Changes only when an id, a buyer name or a last message changes, so triage is not redone needlessly. */
function triageKey(conversations: readonly Conversation[]): string {
  return JSON.stringify(conversations.map((c) => [c.id, c.buyerName ?? '', c.lastMessage ?? '']));
}

function readMatches(answer: unknown): Record<string, ListingMatch> | null {
  if (!answer || typeof answer !== 'object') return null;
  const matches = (answer as { matches?: unknown }).matches;
  return matches && typeof matches === 'object' && !Array.isArray(matches)
    ? (matches as Record<string, ListingMatch>)
    : null;
}

function readMessages(answer: unknown): ThreadMessage[] {
  const messages = answer && typeof answer === 'object' ? (answer as { messages?: unknown }).messages : null;
  return Array.isArray(messages)
    ? (messages.filter((m) => m && typeof m === 'object') as ThreadMessage[])
    : [];
}

export default function ConversationsPage() {
  const { accessToken, ensureFreshToken } = useAuth();
  const navigate = useNavigate();
  const { showToast } = useToast();
  const leads = useLeadsStore((s) => s.leads);
  const addLead = useLeadsStore((s) => s.addLead);
  const mlsListings = useListingsStore((s) => s.mlsListings);
  const liveListings = useListingsStore((s) => s.liveListings);
  const hideScams = useTriagePrefs((s) => s.hideScams);
  const setHideScams = useTriagePrefs((s) => s.setHideScams);

  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [messages, setMessages] = useState<ThreadMessage[]>([]);
  const [matches, setMatches] = useState<Record<string, ListingMatch>>({});
  const [loading, setLoading] = useState(true);
  const [threadLoading, setThreadLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [coachOpen, setCoachOpen] = useState(false);
  const activeRef = useRef<string | null>(null);
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;
  // The session hands out a new function on every change; loading must not restart with it.
  const ensureRef = useRef(ensureFreshToken);
  ensureRef.current = ensureFreshToken;

  const key = triageKey(conversations);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- recomputed only when the key changes
  const triage = useMemo(() => triageAll(conversations), [key]);

  const freshToken = useCallback(async (): Promise<string> => {
    const token = (await ensureRef.current().catch(() => null)) ?? tokenRef.current;
    if (!token) throw new Error('Not signed in');
    return token;
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const answer = (await ipc_api.fetchConversations()) as {
        conversations?: unknown;
        error?: unknown;
      } | null;
      if (answer && typeof answer.error === 'string' && answer.error) throw new Error(answer.error);
      const list = readConversations(answer?.conversations);
      setConversations(list);
      if (list.length > 0) {
        logDistribution(list, triageAll(list));
        void freshToken()
          .then((access_token) => ipc_api.matchConversations({ access_token, conversations: list }))
          .then((reply) => {
            const found = readMatches(reply);
            if (found) setMatches(found);
          })
          .catch(() => {});
        void alertNewBuyers(list).catch(() => {});
      }
    } catch (e) {
      setError(errorText(e) || 'Could not load conversations');
    } finally {
      setLoading(false);
    }
  }, [freshToken]);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    subscribeEvent<{ conversations?: unknown } | null>('new-conversations', (payload) => {
      const incoming = readConversations(payload?.conversations);
      if (incoming.length === 0) return;
      setConversations((previous) => {
        const byId = new Map(previous.map((c) => [c.id, c]));
        for (const c of incoming) byId.set(c.id, c);
        return [...byId.values()].sort((a, b) => sortKey(b.lastMessageTime) - sortKey(a.lastMessageTime));
      });
      void alertNewBuyers(incoming).catch(() => {});
    })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      })
      .catch(() => console.warn('[ConversationsPage] new-conversations listener setup failed'));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    activeRef.current = activeId;
    if (!activeId) {
      setMessages([]);
      return;
    }
    setThreadLoading(true);
    setMessages([]);
    ipc_api
      .fetchThread(activeId)
      .then(
        (answer) => {
          if (activeRef.current === activeId) setMessages(readMessages(answer));
        },
        () => {
          if (activeRef.current === activeId) setMessages([]);
        },
      )
      .finally(() => {
        if (activeRef.current === activeId) setThreadLoading(false);
      });
  }, [activeId]);

  const select = (c: Conversation) => {
    if (c.id === activeId) return;
    setActiveId(c.id);
    const result = triage.get(c.id);
    logTriage('dm_triage.conversation_opened', {
      category: result?.category ?? 'generic',
      score: result?.score ?? 0,
      top_reason: (result?.reasons[0] ?? '').slice(0, 60),
    });
  };

  const active = conversations.find((c) => c.id === activeId) ?? null;
  const activeTriage = active ? triage.get(active.id) : undefined;
  const match = active ? matches[active.id] : undefined;
  const address = match?.address ?? active?.listingMatch?.address;
  const inPipeline = !!active && leads.some((l) => l.conversationId === active.id);
  const profile = useMemo(() => readAgentProfile(), [templatesOpen]); // eslint-disable-line react-hooks/exhaustive-deps

  const generate = async (request: {
    conversationId: string;
    tone: string;
    listingContext?: Record<string, unknown>;
  }): Promise<ReplyAnswer> => {
    const access_token = await freshToken();
    // The buyer's latest words are what the reply answers; the list's last message stands in before the
    // thread has loaded.
    const lastBuyer = [...messages].reverse().find((m) => m.sender !== 'agent' && m.text)?.text;
    const message = lastBuyer ?? active?.lastMessage ?? '';
    const context: Record<string, unknown> = { conversationId: request.conversationId, tone: request.tone };
    if (request.listingContext) context.listingContext = request.listingContext;
    return (await ipc_api.generateReply({ access_token, message, context })) as ReplyAnswer;
  };

  const addToPipeline = () => {
    if (!active) return;
    const category = activeTriage?.category ?? 'generic';
    const triageCategory =
      category === 'buyer' || category === 'awaiting_buyer'
        ? 'buyer'
        : category === 'generic'
          ? 'generic'
          : undefined;
    addLead({
      name: active.buyerName,
      conversationId: active.id,
      listingAddress: address,
      triageCategory,
      stage: 'new',
      notes: `Imported from Marketplace DM. Last message: "${(active.lastMessage ?? '').slice(0, 200)}"`,
    });
    showToast(`${active.buyerName ?? ''} added to Pipeline`, 'success');
  };

  return (
    <div className="conversations-page" data-testid="page-conversations">
      <ConversationList
        conversations={conversations}
        triage={triage}
        activeId={activeId}
        loading={loading}
        hideScams={hideScams}
        onHideScams={(enabled, hidden) => {
          setHideScams(enabled);
          logTriage('dm_triage.hide_scams_toggled', { enabled, hidden_scam_count: hidden });
        }}
        onSelect={select}
      />
      <section className="conv-pane">
        {error && (
          <div className="conv-error" role="alert">
            {error}
          </div>
        )}
        {active ? (
          <>
            <header className="conv-pane-head">
              <div>
                <h2>{active.buyerName}</h2>
                {match?.address && <p className="muted small">Replying about: {match.address}</p>}
              </div>
              <div className="conv-pane-actions">
                <button
                  type="button"
                  className="btn-secondary"
                  title="One-click templates tailored to this conversation's category"
                  onClick={() => setTemplatesOpen(true)}
                >
                  Quick Templates
                </button>
                {inPipeline ? (
                  <button type="button" className="btn-secondary" onClick={() => navigate('/leads')}>
                    In Pipeline — view
                  </button>
                ) : (
                  <button
                    type="button"
                    className="btn-secondary"
                    title="Adds this buyer to your Pipeline so you can track them through to close"
                    onClick={addToPipeline}
                  >
                    + Add to Pipeline
                  </button>
                )}
                {activeTriage?.category === 'buyer' && (
                  <button
                    type="button"
                    className="btn-primary"
                    title="Pull up buyer-broker agreement objection scripts + email the signing link"
                    onClick={() => setCoachOpen(true)}
                  >
                    Send BBA
                  </button>
                )}
              </div>
            </header>
            <ThreadView messages={messages} loading={threadLoading} match={match} />
            <ReplyPanel key={active.id} conversationId={active.id} match={match} generate={generate} />
          </>
        ) : (
          <div className="conv-pane-empty">
            <p>
              {loading
                ? 'Loading your Marketplace conversations…'
                : conversations.length === 0
                  ? "No conversations yet. When a buyer DMs one of your Marketplace posts, it'll show up here."
                  : 'Pick a conversation on the left to read it.'}
            </p>
            {!loading && (
              <button type="button" className="btn-secondary" onClick={() => void load()}>
                Refresh
              </button>
            )}
          </div>
        )}
      </section>
      <Suspense fallback={null}>
        {templatesOpen && (
          <SmartReplyModal
            isOpen
            onClose={() => setTemplatesOpen(false)}
            category={activeTriage?.category ?? 'generic'}
            vars={{
              address: match?.address,
              listing_brokerage: listingBrokerageFor(
                [...mlsListings, ...liveListings],
                { mlsId: match?.mlsId ?? active?.listingMatch?.mlsId, address },
                profile.brokerage,
              ),
              agent_first_name: profile.firstName,
              agent_phone: profile.phone,
              agent_booking_url: profile.bookingUrl,
            }}
          />
        )}
        {coachOpen && (
          <BuyerAgreementCoach
            isOpen
            onClose={() => setCoachOpen(false)}
            buyerName={active?.buyerName}
            listingAddress={address}
          />
        )}
      </Suspense>
    </div>
  );
}
