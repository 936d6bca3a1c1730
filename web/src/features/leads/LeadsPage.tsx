import './leads.css';
import '../../shared/conversations/conversations.css';

import { lazy, Suspense, useEffect, useMemo, useState } from 'react';

import { copyText } from '../../shared/lib/clipboard';
import { listingBrokerageFor } from '../../shared/conversations/listingBrokerage';
import { triageMessage } from '../../shared/conversations/triage';
import { confirmDialog } from '../../shared/ipc/plugins';
import {
  groupLeadsByStage,
  isStale,
  LEAD_STAGES,
  stageInfo,
  useLeadsStore,
  type Lead,
  type LeadStage,
} from '../../shared/leads/leadsStore';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { textOf } from '../../shared/listings/types';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { dispatchSignal, DOM_SIGNALS } from '../../shared/stores/storedKeys';
import { LeadEditor } from './LeadEditor';
import { matchLead, outreachMessage, relativeAge, wholeDollars } from './leadRules';
import { Modal } from '../../shared/ui/Modal';

const SmartReplyModal = lazy(() =>
  import('../../shared/conversations/SmartReplyModal').then((m) => ({ default: m.SmartReplyModal })),
);
const BuyerAgreementCoach = lazy(() =>
  import('../../shared/conversations/SmartReplyModal').then((m) => ({ default: m.BuyerAgreementCoach })),
);

const REFRESH_MS = 60_000;
const MESSENGER_URL = 'https://www.messenger.com';
const BBA_STAGES: readonly LeadStage[] = ['new', 'contacted', 'qualified'];
const STALE_TOOLTIP =
  "Stale = idle past the stage's follow-up threshold (1 day for new, 3 days for contacted, 4 for qualified, 1 week for showing)";

/** Booking leads carry an "appt:" key, which is no Messenger thread. */
function threadIdOf(lead: Lead): string | null {
  const id = lead.conversationId?.trim();
  return id && !id.startsWith('appt:') ? id : null;
}

function openThread(id: string): void {
  void openInBrowser(`${MESSENGER_URL}/t/${encodeURIComponent(id)}`);
}

export default function LeadsPage() {
  const leads = useLeadsStore((s) => s.leads);
  const { advanceLead, deleteLead } = useLeadsStore.getState();
  const mls = useListingsStore((s) => s.mlsListings);
  const live = useListingsStore((s) => s.liveListings);
  const [now, setNow] = useState(() => Date.now());
  const [staleOnly, setStaleOnly] = useState(false);
  const [editing, setEditing] = useState<Lead | 'new' | null>(null);
  const [matching, setMatching] = useState<Lead | null>(null);
  const [replying, setReplying] = useState<Lead | null>(null);
  const [coach, setCoach] = useState<{ lead: Lead | null } | null>(null);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const profile = useMemo(() => readAgentProfile(), [replying, matching, coach]); // eslint-disable-line react-hooks/exhaustive-deps
  const staleCount = leads.filter((l) => isStale(l, now)).length;
  const shown = staleOnly ? leads.filter((l) => isStale(l, now)) : leads;
  const groups = groupLeadsByStage(shown);
  const active = leads.filter((l) => l.stage !== 'won' && l.stage !== 'lost').length;
  const matches = useMemo(
    () => (matching ? matchLead(matching, [...mls, ...live]) : []),
    [matching, mls, live],
  );

  const remove = async (lead: Lead) => {
    const ok = await confirmDialog('Delete this lead? This cannot be undone.', { kind: 'warning' }).catch(
      () => false,
    );
    if (ok) deleteLead(lead.id);
  };

  return (
    <div className="leads-page" data-testid="page-leads">
      <header className="leads-head">
        <div>
          <h1>Pipeline</h1>
          <p className="muted">
            {active} active · {groups.won.length} won · {groups.lost.length} lost
          </p>
        </div>
        <div className="leads-head-actions">
          {staleCount > 0 && (
            <button
              type="button"
              className={staleOnly ? 'btn-primary' : 'btn-secondary'}
              title={STALE_TOOLTIP}
              onClick={() => setStaleOnly((v) => !v)}
            >
              ⏰ {staleCount} need follow-up{staleOnly ? ' (filter on)' : ''}
            </button>
          )}
          <button
            type="button"
            className="btn-secondary"
            onClick={() => dispatchSignal(DOM_SIGNALS.openSocialCardModal)}
          >
            Social Card
          </button>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => dispatchSignal(DOM_SIGNALS.openHouseQrModal)}
          >
            Open House QR
          </button>
          <button type="button" className="btn-secondary" onClick={() => setCoach({ lead: null })}>
            ROZ Odudi
          </button>
          <button type="button" className="btn-primary" onClick={() => setEditing('new')}>
            + Add Lead
          </button>
        </div>
      </header>

      {leads.length === 0 ? (
        <div className="leads-empty">
          <h2>No leads yet</h2>
          <p>
            When a buyer writes about one of your Marketplace posts, add them here and track them from the
            first message to the closing table.
          </p>
          <button type="button" className="btn-primary" onClick={() => setEditing('new')}>
            Add your first lead
          </button>
        </div>
      ) : (
        <div className="leads-board">
          {LEAD_STAGES.map((stage) => (
            <section key={stage.id} className="leads-column" aria-label={stage.label}>
              <h3>
                {stage.label} <span className="muted">{groups[stage.id].length || '—'}</span>
              </h3>
              {groups[stage.id].map((lead) => {
                const stale = isStale(lead, now);
                const next = stage.next ? stageInfo(stage.next) : null;
                const thread = threadIdOf(lead);
                const notes = lead.notes ?? '';
                return (
                  <article
                    key={lead.id}
                    className={stale ? 'lead-card stale' : 'lead-card'}
                    data-testid={`lead-${lead.id}`}
                  >
                    {stale && <div className="lead-stale">⏰ Needs follow-up</div>}
                    <div className="lead-card-top">
                      <strong>{lead.name ?? '(unnamed)'}</strong>
                      <span className="muted small">{relativeAge(lead.updatedAt, now)}</span>
                    </div>
                    {lead.listingAddress && <div className="small">{lead.listingAddress}</div>}
                    {notes && (
                      <p className="lead-notes">{notes.length > 120 ? `${notes.slice(0, 120)}…` : notes}</p>
                    )}
                    <div className="lead-actions">
                      {next && (
                        <button
                          type="button"
                          title={`Move to ${next.label}`}
                          onClick={() => advanceLead(lead.id)}
                        >
                          Advance →
                        </button>
                      )}
                      {thread && (
                        <button type="button" onClick={() => openThread(thread)}>
                          Thread
                        </button>
                      )}
                      <button type="button" onClick={() => setReplying(lead)}>
                        Reply
                      </button>
                      {lead.buyerCriteria && (
                        <button type="button" onClick={() => setMatching(lead)}>
                          Match
                        </button>
                      )}
                      {BBA_STAGES.includes(lead.stage) && (
                        <button type="button" onClick={() => setCoach({ lead })}>
                          BBA
                        </button>
                      )}
                      <button type="button" onClick={() => setEditing(lead)}>
                        Edit
                      </button>
                      <select
                        aria-label="Move to a specific stage"
                        title="Move to a specific stage"
                        value={lead.stage}
                        onChange={(e) => advanceLead(lead.id, e.target.value as LeadStage)}
                      >
                        {LEAD_STAGES.map((s) => (
                          <option key={s.id} value={s.id}>
                            {s.label}
                          </option>
                        ))}
                      </select>
                      <button type="button" aria-label="Delete lead" onClick={() => void remove(lead)}>
                        ×
                      </button>
                    </div>
                  </article>
                );
              })}
            </section>
          ))}
        </div>
      )}

      {editing && <LeadEditor lead={editing === 'new' ? null : editing} onClose={() => setEditing(null)} />}

      <Modal
        isOpen={matching !== null}
        onClose={() => setMatching(null)}
        title="Listings that match this buyer"
        size="lg"
        footer={
          <button type="button" className="btn-secondary" onClick={() => setMatching(null)}>
            Close
          </button>
        }
      >
        {matching && !matching.buyerCriteria ? (
          <div>
            <strong>No buyer criteria set on this lead.</strong>
            <p className="muted">
              Edit the lead and fill in price range, beds, baths, or target cities. We&apos;ll surface
              matching listings from your inventory.
            </p>
          </div>
        ) : matches.length === 0 ? (
          <div>
            <strong>Nothing in your inventory matches yet.</strong>
            <p className="muted">Widen the criteria or sync more listings.</p>
          </div>
        ) : (
          <div className="lead-matches">
            <p className="muted">
              Ranked by fit. Click Copy DM for a ready-to-paste outreach message, then Open Thread to drop it
              into Messenger.
            </p>
            {matches.map((m, i) => {
              const l = m.listing;
              const photo = Array.isArray(l.photo_urls) ? textOf(l.photo_urls[0]) : '';
              const price = typeof l.list_price === 'number' ? wholeDollars(l.list_price) : '—';
              const thread = matching ? threadIdOf(matching) : null;
              return (
                <div key={`${textOf(l.id)}-${i}`} className="lead-match">
                  {photo ? (
                    <img src={photo} alt="" width={64} height={48} />
                  ) : (
                    <span className="lead-match-photo" />
                  )}
                  <div className="lead-match-body">
                    <strong>{textOf(l.address)}</strong>
                    <div className="small">
                      {textOf(l.city) || '—'} · {price} · {String(l.bedrooms ?? '?')}bd/
                      {String(l.bathrooms ?? '?')}ba
                      {l.sqft ? ` · ${String(l.sqft)} sqft` : ''}
                    </div>
                    {m.reasons.length > 0 && (
                      <div className="small lead-match-why">
                        ✓ {m.reasons.join(' · ')} (score {m.score})
                      </div>
                    )}
                  </div>
                  <button
                    type="button"
                    className="btn-secondary"
                    onClick={() =>
                      void copyText(outreachMessage(matching!, l, profile.firstName)).catch(() => {})
                    }
                  >
                    Copy DM
                  </button>
                  {thread && (
                    <button type="button" className="btn-secondary" onClick={() => openThread(thread)}>
                      Open Thread
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </Modal>

      <Suspense fallback={null}>
        {replying && (
          <SmartReplyModal
            isOpen
            onClose={() => setReplying(null)}
            category={replying.triageCategory ?? triageMessage(replying.notes ?? '').category}
            vars={{
              address: replying.listingAddress,
              listing_brokerage: listingBrokerageFor(
                [...mls, ...live],
                { address: replying.listingAddress },
                profile.brokerage,
              ),
              agent_first_name: profile.firstName,
              agent_phone: profile.phone,
              agent_booking_url: profile.bookingUrl,
            }}
          />
        )}
        {coach && (
          <BuyerAgreementCoach
            isOpen
            onClose={() => setCoach(null)}
            buyerName={coach.lead?.name}
            listingAddress={coach.lead?.listingAddress}
          />
        )}
      </Suspense>
    </div>
  );
}
