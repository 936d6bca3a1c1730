import { useEffect, useMemo, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import {
  identityFromProfile,
  readAgentIdentity,
  saveAgentIdentity,
} from '../../shared/profile/agentIdentity';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { groupBrokerages, listingsOf, matchingGroups } from './brokerageSuggestions';
import { useAttestationStore } from './attestationStore';
import { Modal } from '../../shared/ui/Modal';

const plural = (n: number) => (n === 1 ? 'listing' : 'listings');
const CLOSE_DELAY_MS = 150;

export function OwnBrokerageAttestationModal({
  isOpen,
  onAnswered,
  currentBrokerage,
}: {
  isOpen: boolean;
  onAnswered: () => void;
  currentBrokerage: string | null | undefined;
}) {
  const { user } = useAuth();
  const listings = useListingsStore((s) => s.mlsListings);
  const loading = useListingsStore((s) => s.mlsLoading);
  const loadError = useListingsStore((s) => s.mlsError);
  const attest = useAttestationStore((s) => s.attest);
  const decline = useAttestationStore((s) => s.decline);

  const current = (currentBrokerage ?? '').trim();
  const [step, setStep] = useState<'brokerage' | 'attest'>(current ? 'attest' : 'brokerage');
  const [name, setName] = useState('');
  const [city, setCity] = useState('');
  const [phone, setPhone] = useState('');
  const [brokerage, setBrokerage] = useState(current);
  const [listOpen, setListOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    const identity = readAgentIdentity();
    setStep(current ? 'attest' : 'brokerage');
    setName(identity?.myName ?? '');
    setCity(identity?.myCity ?? '');
    setPhone(identity?.myPhone ?? '');
    setBrokerage(current);
    setListOpen(false);
  }, [isOpen, current]);

  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  // The dialog frame focuses its first button on opening; the brokerage field is the one to type in.
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (isOpen && step === 'brokerage') field.current?.focus();
  }, [isOpen, step]);

  const openList = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    setListOpen(true);
  };

  const groups = useMemo(() => groupBrokerages(listings), [listings]);
  const suggestions = useMemo(() => matchingGroups(groups, brokerage), [groups, brokerage]);

  if (!user) return null;

  const typed = brokerage.trim();
  const matched = typed ? listingsOf(listings, typed) : 0;

  const continueOn = () => {
    console.info('[OwnBrokerageAttestationModal] Continue clicked, brokerage=', brokerage);
    if (typed === '') {
      console.warn('[OwnBrokerageAttestationModal] Continue ignored — empty brokerage after trim');
      return;
    }
    try {
      // The profile's own values, even while it is too empty to count as an identity.
      const saved = identityFromProfile(readAgentProfile());
      saveAgentIdentity({
        myName: name.trim() || saved.myName,
        myBrokerage: typed,
        myCity: city || saved.myCity,
        myPhone: phone || saved.myPhone,
        myEmail: saved.myEmail || user.email || '',
        myLicenseNumber: saved.myLicenseNumber,
      });
      console.info('[OwnBrokerageAttestationModal] Profile saved, advancing to attest step');
    } catch (error) {
      console.error('[OwnBrokerageAttestationModal] setAgentProfile threw:', error);
    }
    setStep('attest');
  };

  const b = current || typed;
  const n = listingsOf(listings, b);

  const hint = () => {
    if (typed && matched > 0)
      return (
        <span style={{ color: 'var(--success)' }}>
          ✓ {matched} {plural(matched)} from "{typed}" in your data — all variants matched.
        </span>
      );
    if (typed && groups.length > 0)
      return (
        <span>
          No exact match yet in your loaded data. Click a suggestion above, or confirm anyway — the match will
          apply once your MLS data syncs.
        </span>
      );
    if (groups.length > 0) return null;
    if (loading)
      return (
        <span>
          <span className="spinner" aria-hidden /> Loading your listings from the database — autocomplete will
          populate any second now…
        </span>
      );
    if (loadError)
      return (
        <span>
          Couldn't load your listings: {loadError}. Type your brokerage name and skip — matching will activate
          once the sync succeeds.
        </span>
      );
    return (
      <span>
        No MLS data loaded yet. Type your brokerage name and confirm — matching will activate after your first
        MLS sync.
      </span>
    );
  };

  const brokerageFooter = (
    <>
      <button type="button" className="btn-secondary" onClick={onAnswered}>
        Skip for now — I'll set this in Settings
      </button>
      <button type="button" className="btn-primary" disabled={typed === ''} onClick={continueOn}>
        Continue
      </button>
    </>
  );
  const attestFooter = (
    <>
      <button type="button" className="btn-secondary" onClick={onAnswered}>
        Skip — answer later in Settings
      </button>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => {
          decline(b, user.id);
          onAnswered();
        }}
      >
        No, I need to check first
      </button>
      <button
        type="button"
        className="btn-primary"
        onClick={() => {
          attest(b, user.id);
          onAnswered();
        }}
      >
        Yes, I have permission
      </button>
    </>
  );

  return (
    <Modal
      isOpen={isOpen}
      onClose={onAnswered}
      size="md"
      closeOnBackdrop={false}
      title={
        step === 'brokerage'
          ? 'What brokerage are you with?'
          : "Confirm permission for your brokerage's listings"
      }
      footer={step === 'brokerage' ? brokerageFooter : attestFooter}
    >
      {step === 'brokerage' ? (
        <div style={{ display: 'grid', gap: 12 }}>
          <p style={{ margin: 0 }}>
            Tressival lets you post your brokerage's listings on Facebook Marketplace. We need your brokerage
            + a few details so cross-brokerage permission requests you send go out with your real name and
            contact info instead of placeholders.
          </p>
          <label className="form-field">
            <span>Your full name</span>
            <input value={name} placeholder="e.g. Jordan Rivera" onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="form-field">
            <span>Your city</span>
            <input value={city} placeholder="e.g. Phoenix" onChange={(e) => setCity(e.target.value)} />
          </label>
          <label className="form-field">
            <span>Your phone (for the email signature)</span>
            <input
              value={phone}
              placeholder="e.g. (602) 555-0123"
              onChange={(e) => setPhone(e.target.value)}
            />
          </label>
          <div className="form-field" style={{ position: 'relative' }}>
            <label htmlFor="attest-brokerage">Brokerage name — type to search, click to select</label>
            <input
              id="attest-brokerage"
              ref={field}
              autoComplete="off"
              value={brokerage}
              placeholder="Start typing… Keller Williams, RE/MAX, Coldwell Banker"
              onFocus={openList}
              onBlur={() => {
                closeTimer.current = setTimeout(() => setListOpen(false), CLOSE_DELAY_MS);
              }}
              onChange={(e) => {
                setBrokerage(e.target.value);
                openList();
              }}
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  setListOpen(false);
                } else if (e.key === 'Enter' && typed !== '') continueOn();
              }}
            />
            {listOpen && suggestions.length > 0 ? (
              <ul role="listbox" className="brokerage-suggestions">
                {suggestions.map((g) => (
                  <li key={g.key} role="option" aria-selected={false}>
                    <button
                      type="button"
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => {
                        setBrokerage(g.displayName);
                        setListOpen(false);
                      }}
                    >
                      <span>{g.displayName}</span>{' '}
                      <span style={{ color: 'var(--text-secondary)' }}>
                        {g.count} {plural(g.count)}
                        {g.spellings.size > 1 ? ` (${g.spellings.size} variants in your data)` : ''}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
            <div data-testid="brokerage-hint" style={{ fontSize: 12 }}>
              {hint()}
            </div>
          </div>
          <p style={{ margin: 0, fontSize: 12, color: 'var(--text-secondary)' }}>
            You can change this later in Settings → Cross-Brokerage.
          </p>
        </div>
      ) : (
        <div style={{ display: 'grid', gap: 12 }}>
          <p style={{ margin: 0 }}>
            You're with <strong>{b}</strong>. We found{' '}
            <strong>
              {n} {plural(n)}
            </strong>{' '}
            in your data from {b}.
          </p>
          <p style={{ margin: 0 }}>
            Brokerages have different rules about who can market which listings on Facebook Marketplace. Some
            let every agent market every in-house listing. Some require the listing agent's permission first.
          </p>
          <p style={{ margin: 0 }}>
            Click <strong>Yes</strong> only if your broker has cleared you to market {b}'s listings on
            Facebook Marketplace.
          </p>
          <p
            style={{
              margin: 0,
              padding: 10,
              borderRadius: 8,
              background: 'var(--warning-light, #fef3c7)',
              color: 'var(--warning-dark, #92400e)',
            }}
          >
            <strong>If you're not sure:</strong> click No. We'll keep {b} listings locked until you check with
            your broker. You can change your answer any time in Settings.
          </p>
        </div>
      )}
    </Modal>
  );
}
