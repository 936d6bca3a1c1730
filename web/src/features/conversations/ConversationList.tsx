import { useMemo, useState } from 'react';

import { TRIAGE_META, type TriageCategory, type TriageResult } from '../../shared/conversations/triage';
import { dollars, initials, rowTime, type Conversation } from './model';

type Chip = 'all' | TriageCategory;
const CHIPS: { id: Chip; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'buyer', label: 'Real Buyer' },
  { id: 'generic', label: 'Generic' },
  { id: 'awaiting_buyer', label: 'Awaiting Buyer' },
  { id: 'scam', label: 'Likely Scam' },
];

function Avatar({ conversation }: { conversation: Conversation }) {
  const [broken, setBroken] = useState(false);
  if (conversation.buyerAvatar && !broken)
    return (
      <img className="conv-avatar" src={conversation.buyerAvatar} alt="" onError={() => setBroken(true)} />
    );
  return <span className="conv-avatar initials">{initials(conversation.buyerName)}</span>;
}

export interface ConversationListProps {
  conversations: readonly Conversation[];
  triage: ReadonlyMap<string, TriageResult>;
  activeId: string | null;
  loading: boolean;
  hideScams: boolean;
  onHideScams: (hide: boolean, hiddenCount: number) => void;
  onSelect: (conversation: Conversation) => void;
}

export function ConversationList({
  conversations,
  triage,
  activeId,
  loading,
  hideScams,
  onHideScams,
  onSelect,
}: ConversationListProps) {
  const [query, setQuery] = useState('');
  const [chip, setChip] = useState<Chip>('all');
  const categoryOf = (c: Conversation): TriageCategory => triage.get(c.id)?.category ?? 'generic';

  const scamCount = useMemo(
    () => conversations.filter((c) => (triage.get(c.id)?.category ?? 'generic') === 'scam').length,
    [conversations, triage],
  );
  const visible = hideScams ? conversations.filter((c) => categoryOf(c) !== 'scam') : conversations;
  const counts = (id: Chip) =>
    id === 'all' ? conversations.length : visible.filter((c) => categoryOf(c) === id).length;
  const q = query.trim().toLowerCase();
  const shown = visible.filter((c) => {
    if (chip !== 'all' && categoryOf(c) !== chip) return false;
    if (q === '') return true;
    return [c.buyerName, c.lastMessage, c.listingMatch?.address].some((v) =>
      (v ?? '').toLowerCase().includes(q),
    );
  });

  return (
    <aside className="conv-list" aria-label="Conversations">
      <div className="conv-list-tools">
        <input
          type="search"
          placeholder="Search conversations..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <label className="conv-hide-scams">
          <input
            type="checkbox"
            role="switch"
            checked={hideScams}
            onChange={(e) => onHideScams(e.target.checked, scamCount)}
          />
          Hide likely scams
          {hideScams && scamCount > 0 && <span className="muted"> {scamCount} hidden</span>}
        </label>
        {conversations.length > 0 && (
          <div className="conv-chips" role="group" aria-label="Categories">
            {CHIPS.map((c) => (
              <button
                key={c.id}
                type="button"
                className={chip === c.id ? 'conv-chip active' : 'conv-chip'}
                aria-pressed={chip === c.id}
                onClick={() => setChip(c.id)}
              >
                {c.label} ({counts(c.id)})
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="conv-rows">
        {loading && conversations.length === 0 ? (
          Array.from({ length: 5 }, (_, i) => <div key={i} className="conv-row placeholder" />)
        ) : conversations.length === 0 ? (
          <div className="conv-empty">
            <strong>No conversations yet</strong>
            <p>
              Conversations from Facebook Marketplace will appear here once the Chrome extension is connected.
            </p>
          </div>
        ) : shown.length === 0 ? (
          <div className="conv-empty">No conversations match &quot;{query}&quot;</div>
        ) : (
          shown.map((c) => {
            const result = triage.get(c.id);
            const category = result?.category ?? 'generic';
            const meta = TRIAGE_META[category];
            const active = c.id === activeId;
            const edge = active
              ? 'var(--accent)'
              : category === 'scam'
                ? '#ea580c'
                : category === 'buyer'
                  ? '#10b981'
                  : 'transparent';
            return (
              <button
                key={c.id}
                type="button"
                className={active ? 'conv-row active' : 'conv-row'}
                style={{ borderLeftColor: edge, opacity: category === 'scam' ? 0.65 : 1 }}
                title={(result?.reasons ?? []).slice(0, 3).join(' / ')}
                data-testid={`conversation-${c.id}`}
                onClick={() => onSelect(c)}
              >
                <Avatar conversation={c} />
                <span className="conv-row-body">
                  <span className="conv-row-top">
                    <span className={c.unread ? 'conv-name unread' : 'conv-name'}>{c.buyerName}</span>
                    <span className="triage-chip" style={{ color: meta.color, background: meta.bg }}>
                      {meta.label}
                    </span>
                    <span className="conv-time">{rowTime(c.lastMessageTime)}</span>
                  </span>
                  <span className={c.unread ? 'conv-last unread' : 'conv-last'}>
                    {c.lastMessage}
                    {c.unread && <span className="conv-unread-dot" aria-label="Unread" />}
                  </span>
                  {c.listingMatch && (
                    <span className="conv-match">
                      {c.listingMatch.address} - {dollars(c.listingMatch.price)}
                    </span>
                  )}
                </span>
              </button>
            );
          })
        )}
      </div>
      <div className="conv-footer">
        {shown.length === conversations.length
          ? `${conversations.length} ${conversations.length === 1 ? 'conversation' : 'conversations'}`
          : `${shown.length} of ${conversations.length} conversations`}
      </div>
    </aside>
  );
}
