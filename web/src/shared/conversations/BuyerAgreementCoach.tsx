import './conversations.css';

import { useEffect, useMemo, useRef, useState } from 'react';

import { openInBrowser } from '../lib/browserOpener';
import { readAgentProfile } from '../profile/agentProfile';
import { Modal } from '../ui/Modal';
import { copyText } from '../lib/clipboard';
import { agreementEmailLink, searchObjections, type ObjectionScript } from './replyTemplates';

export const RESPONSE_COPIED_MS = 2_000;

export interface BuyerAgreementCoachProps {
  isOpen: boolean;
  onClose: () => void;
  buyerEmail?: string;
  buyerName?: string;
  listingAddress?: string;
}

export function BuyerAgreementCoach({
  isOpen,
  onClose,
  buyerEmail,
  buyerName,
  listingAddress,
}: BuyerAgreementCoachProps) {
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<ObjectionScript | null>(null);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scripts = useMemo(() => searchObjections(query), [query]);
  const profile = useMemo(() => (isOpen ? readAgentProfile() : {}), [isOpen]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copyResponse = async (text: string) => {
    try {
      await copyText(text);
    } catch {
      // Nothing to report: the agent can still select the text by hand.
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), RESPONSE_COPIED_MS);
  };

  const mailto = agreementEmailLink({
    buyerEmail,
    buyerName,
    listingAddress,
    agentFirstName: profile.firstName,
    agentBrokerage: profile.brokerage,
    agentPhone: profile.phone,
  });

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Buyer Agreement Coach" size="lg">
      <div className="bba-coach" data-testid="buyer-agreement-coach">
        <p>
          The NAR settlement (Aug 2024) requires a buyer-broker agreement signed before showing any home. Pick
          the closest objection below to see a battle-tested response — copy it, send it, then come back to
          send the agreement.
        </p>
        <input
          type="search"
          className="bba-search"
          placeholder="Search objections (e.g. 'commission', 'just one house', 'cash')"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {scripts.length === 0 ? (
          <p className="muted">No matching objection. Try a broader term.</p>
        ) : (
          <div className="bba-grid">
            {scripts.map((s) => (
              <button
                key={s.id}
                type="button"
                className={chosen?.id === s.id ? 'bba-objection active' : 'bba-objection'}
                onClick={() => {
                  setChosen(s);
                  setCopied(false);
                }}
              >
                <span>&quot;{s.objection}&quot;</span>
                <small>{s.tags.join(' · ')}</small>
              </button>
            ))}
          </div>
        )}
        {chosen && (
          <div className="bba-response" data-testid="bba-response">
            <strong>Response to &quot;{chosen.objection}&quot;:</strong>
            <p>{chosen.response}</p>
            <div className="bba-actions">
              <button
                type="button"
                className="btn-primary"
                onClick={() => void copyResponse(chosen.response)}
              >
                {copied ? '✓ Copied' : 'Copy response'}
              </button>
              <a
                href={mailto}
                onClick={(event) => {
                  // The window has no mail handler of its own: the system's one opens the draft.
                  event.preventDefault();
                  void openInBrowser(mailto);
                }}
              >
                Email BBA-signing request →
              </a>
            </div>
            {!profile.firstName && (
              <p className="muted small">
                Tip: fill in your name and brokerage in Settings → Your Profile so the BBA email pre-fills
                your signature automatically.
              </p>
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}

export default BuyerAgreementCoach;
