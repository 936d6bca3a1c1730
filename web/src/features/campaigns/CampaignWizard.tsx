import { useMemo, useState, type ReactNode } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import type {
  Cadence,
  CampaignFilters,
  CampaignPostingSettings,
  PostingCampaign,
} from '../../shared/campaigns/campaign';
import { useCampaignStore, type WizardStep } from '../../shared/campaigns/campaignStore';
import { priceK, timeOfDay } from '../../shared/campaigns/campaignSummary';
import { selectEligibleListings } from '../../shared/campaigns/eligibility';
import { randomUuid } from '../../shared/lib/uuid';
import { textOf } from '../../shared/listings/types';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { confirmAddressOn } from '../../shared/posting/addressConfirm';
import { SaveDraftDialog } from '../../shared/ui/SaveDraftDialog';
import { useToast } from '../../shared/ui/Toast';
import {
  buildCampaign,
  cadenceWords,
  DELAY_CHOICES,
  defaultWizardValues,
  editPriceInput,
  hasOtherBrokerages,
  multiSelectOptions,
  parseSqftInput,
  photoCoverage,
  sessionDuration,
  STEP_LABELS,
  wizardBegun,
  wizardSteps,
  type MultiField,
  type WizardValues,
} from './campaignText';
import { MultiSelect } from './MultiSelect';

const DAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const DESCRIPTION_LABELS: Record<string, string> = {
  ai: 'AI Generated',
  template: 'Template',
  manual: 'Manual',
};

function initialValues(editing: PostingCampaign | undefined, seeds: string[] | undefined): WizardValues {
  const base = defaultWizardValues();
  const draft = useCampaignStore.getState().campaignWizardDraft;
  let v: WizardValues = base;
  if (editing) {
    v = {
      ...base,
      name: editing.name,
      filters: { ...base.filters, ...editing.filters },
      postingSettings: { ...base.postingSettings, ...editing.postingSettings },
      startHour: editing.window.startHour,
      endHour: editing.window.endHour,
      cadence: editing.cadence,
      customDays: editing.customDays ?? base.customDays,
      seedListingIds: editing.seedListingIds ?? [],
    };
  } else if (draft) {
    v = {
      step: draft.step ?? base.step,
      name: draft.name ?? '',
      filters: { ...base.filters, ...draft.filters },
      postingSettings: { ...base.postingSettings, ...draft.postingSettings },
      startHour: draft.startHour ?? base.startHour,
      endHour: draft.endHour ?? base.endHour,
      cadence: draft.cadence ?? base.cadence,
      customDays: draft.customDays ?? base.customDays,
      seedListingIds: draft.seedListingIds ?? [],
    };
  }
  return seeds && seeds.length > 0 ? { ...v, seedListingIds: seeds } : v;
}

const hhmm = (m: number) =>
  `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
const fromHhmm = (text: string, fallback: number) => {
  const match = /^(\d{1,2}):(\d{2})/.exec(text);
  return match ? Number(match[1]) * 60 + Number(match[2]) : fallback;
};

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="campaign-field" role="group" aria-label={label}>
      <span>{label}</span>
      {children}
    </div>
  );
}

function Choice<T extends string | number | null>({
  options,
  value,
  onChange,
}: {
  options: [T, string][];
  value: T;
  onChange: (v: T) => void;
}) {
  return (
    <div className="campaign-choices">
      {options.map(([v, label]) => (
        <button
          key={label}
          type="button"
          className={`pill${v === value ? ' active' : ''}`}
          aria-pressed={v === value}
          onClick={() => onChange(v)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export interface CampaignWizardProps {
  editing?: PostingCampaign;
  seeds?: string[];
  onClose: () => void;
}

export function CampaignWizard({ editing, seeds, onClose }: CampaignWizardProps) {
  const [v, setV] = useState<WizardValues>(() => initialValues(editing, seeds));
  const [ticks, setTicks] = useState([false, false]);
  const [askDraft, setAskDraft] = useState(false);
  const mls = useListingsStore((s) => s.mlsListings);
  const { user } = useAuth();
  const { showToast } = useToast();
  const { addCampaign, updateCampaign, setCampaignWizardDraft, clearCampaignWizardDraft } =
    useCampaignStore();

  const metadata = (user?.user_metadata ?? null) as { brokerage?: unknown } | null;
  const agentBrokerage = textOf(metadata?.brokerage).trim().toLowerCase();
  const seedIds = v.seedListingIds.length > 0 ? v.seedListingIds : undefined;
  const matches = useMemo(
    () => selectEligibleListings(mls, v.filters, { seedIds }),
    [mls, v.filters, seedIds],
  );
  const otherBrokerages = hasOtherBrokerages(matches, agentBrokerage);
  const steps = wizardSteps(otherBrokerages && !editing?.brokerageAcknowledged);
  const step: WizardStep = steps.includes(v.step)
    ? v.step
    : v.step === 'brokerage_ack'
      ? 'review'
      : 'filters';
  const index = steps.indexOf(step);
  const last = index === steps.length - 1;
  const ps = v.postingSettings;
  const coverage = photoCoverage(matches, ps.photosPerPost);
  const postsPerNight = ps.listingsPerSession * ps.timesPerListing;

  const set = (changes: Partial<WizardValues>) => setV((cur) => ({ ...cur, ...changes }));
  const setFilters = (changes: Partial<CampaignFilters>) =>
    setV((cur) => ({ ...cur, filters: { ...cur.filters, ...changes } }));
  const setSettings = (changes: Partial<CampaignPostingSettings>) =>
    setV((cur) => ({ ...cur, postingSettings: { ...cur.postingSettings, ...changes } }));
  const goTo = (s: WizardStep) => set({ step: s });

  const mainEnabled =
    (step !== 'filters' || v.name.trim() !== '') && (step !== 'brokerage_ack' || (ticks[0] && ticks[1]));

  function save(activate: boolean) {
    const campaign = buildCampaign(v, {
      activate,
      editing,
      bothTicked: Boolean(ticks[0] && ticks[1]),
      otherBrokerages,
      id: randomUuid(),
    });
    if (editing) updateCampaign(editing.id, campaign);
    else {
      addCampaign(campaign);
      clearCampaignWizardDraft();
    }
    onClose();
  }

  function cancel() {
    if (!editing && wizardBegun(v)) setAskDraft(true);
    else onClose();
  }

  function saveDraft() {
    setCampaignWizardDraft({ ...v, step, savedAt: new Date().toISOString() });
    showToast('Draft saved — continue it anytime from Campaigns.', 'success');
    setAskDraft(false);
    onClose();
  }

  const multi = (field: MultiField, title: string, label: string) => (
    <Field label={title}>
      <MultiSelect
        label={label}
        options={multiSelectOptions(mls, v.filters, field)}
        selected={v.filters[field]}
        onChange={(values) => setFilters({ [field]: values })}
      />
    </Field>
  );

  const delayIndex = Math.max(0, DELAY_CHOICES.indexOf(ps.delayBetweenPosts));
  const windowText = `${timeOfDay(v.startHour)} – ${timeOfDay(v.endHour)}`;
  const cadenceShort = v.cadence === 'daily' ? 'daily' : cadenceWords(v.cadence, v.customDays);

  return (
    <div className="campaign-wizard" data-testid="campaign-wizard">
      <div className="campaign-wizard-head">
        <button
          type="button"
          className="icon-button"
          title={index === 0 ? 'Back to Campaigns' : 'Previous step'}
          onClick={() => (index === 0 ? cancel() : goTo(steps[index - 1]!))}
        >
          ←
        </button>
        <h2>{editing ? 'Edit Campaign' : 'New Campaign'}</h2>
      </div>
      <div className="campaign-steps" role="tablist">
        {steps.map((s, i) => (
          <button
            key={s}
            type="button"
            role="tab"
            aria-selected={s === step}
            className={`pill${i <= index ? ' active' : ''}`}
            onClick={() => goTo(s)}
          >
            {i + 1}. {STEP_LABELS[s]}
          </button>
        ))}
      </div>

      <div className="card campaign-step">
        {step === 'filters' ? (
          <>
            <h3>Listing Filters</h3>
            <p className="campaign-muted">
              A campaign automatically posts listings overnight on a schedule you set — no clicking required.
              Keep the app open and running for posts to go out.
            </p>
            <Field label="Campaign Name">
              <input
                className="input"
                aria-label="Campaign Name"
                placeholder="e.g., Scottsdale Luxury Homes"
                value={v.name}
                onChange={(e) => set({ name: e.target.value })}
              />
            </Field>
            {v.seedListingIds.length > 0 ? (
              <div className="campaign-muted">
                ~{v.seedListingIds.length} listings from your map selection
              </div>
            ) : null}
            <Field label="Bedrooms">
              <Choice
                options={[[null, 'Any'], ...[1, 2, 3, 4, 5].map((n): [number, string] => [n, `${n}+`])]}
                value={v.filters.minBedrooms}
                onChange={(n) => setFilters({ minBedrooms: n })}
              />
            </Field>
            <Field label="Bathrooms">
              <Choice
                options={[[null, 'Any'], ...[1, 2, 3, 4].map((n): [number, string] => [n, `${n}+`])]}
                value={v.filters.minBathrooms}
                onChange={(n) => setFilters({ minBathrooms: n })}
              />
            </Field>
            <div className="campaign-row">
              <Field label="Min Price">
                <input
                  className="input"
                  placeholder="$0"
                  value={v.filters.minPrice === null ? '' : priceK(v.filters.minPrice)}
                  onChange={(e) =>
                    setFilters({
                      minPrice: editPriceInput(
                        e.target.value,
                        v.filters.minPrice === null ? '' : priceK(v.filters.minPrice),
                      ),
                    })
                  }
                />
              </Field>
              <Field label="Max Price">
                <input
                  className="input"
                  placeholder="No max"
                  value={v.filters.maxPrice === null ? '' : priceK(v.filters.maxPrice)}
                  onChange={(e) =>
                    setFilters({
                      maxPrice: editPriceInput(
                        e.target.value,
                        v.filters.maxPrice === null ? '' : priceK(v.filters.maxPrice),
                      ),
                    })
                  }
                />
              </Field>
              <Field label="Min Sqft">
                <input
                  className="input"
                  placeholder="Any"
                  value={v.filters.minSqft === null ? '' : v.filters.minSqft.toLocaleString('en-US')}
                  onChange={(e) => setFilters({ minSqft: parseSqftInput(e.target.value) })}
                />
              </Field>
              <Field label="Max Sqft">
                <input
                  className="input"
                  placeholder="No max"
                  value={v.filters.maxSqft === null ? '' : v.filters.maxSqft.toLocaleString('en-US')}
                  onChange={(e) => setFilters({ maxSqft: parseSqftInput(e.target.value) })}
                />
              </Field>
            </div>
            <div className="campaign-row">
              {multi('propertyTypes', 'Property Type', 'Types')}
              {multi('brokerages', 'Brokerage', 'Brokerages')}
              {multi('cities', 'City', 'Cities')}
              {multi('zipCodes', 'Zip Code', 'Zips')}
            </div>
            <Field label="Pool">
              <Choice
                options={[
                  ['any', 'Any'],
                  ['yes', 'Pool'],
                  ['no', 'No Pool'],
                ]}
                value={v.filters.pool}
                onChange={(pool) => setFilters({ pool })}
              />
            </Field>
            {otherBrokerages ? (
              <div className="campaign-warning">
                Includes listings from brokerages other than yours. You&apos;ll acknowledge this in a later
                step.
              </div>
            ) : null}
            <div className="campaign-footer-line">
              ~{matches.length} listing{matches.length === 1 ? '' : 's'} match
            </div>
          </>
        ) : null}

        {step === 'strategy' ? (
          <>
            <h3>Posting Strategy</h3>
            <Field label={`Listings per night: ${ps.listingsPerSession}`}>
              <input
                type="range"
                min={1}
                max={30}
                value={ps.listingsPerSession}
                onChange={(e) => setSettings({ listingsPerSession: Number(e.target.value) })}
              />
            </Field>
            <Field label={`Photos per post: ${ps.photosPerPost}`}>
              <input
                type="range"
                min={1}
                max={50}
                value={ps.photosPerPost}
                onChange={(e) => setSettings({ photosPerPost: Number(e.target.value) })}
              />
            </Field>
            <label className="campaign-switch">
              <input
                type="checkbox"
                checked={ps.includeAddress}
                onChange={(e) => {
                  const on = e.target.checked;
                  if (!on) return setSettings({ includeAddress: false });
                  void confirmAddressOn().then((yes) => yes && setSettings({ includeAddress: true }));
                }}
              />
              Address
            </label>
            <Field label={`Time between each post: ~${DELAY_CHOICES[delayIndex]} min`}>
              <input
                type="range"
                min={0}
                max={DELAY_CHOICES.length - 1}
                value={delayIndex}
                onChange={(e) => setSettings({ delayBetweenPosts: DELAY_CHOICES[Number(e.target.value)]! })}
              />
              <span className="campaign-range-ends">
                <span>~7 min</span>
                <span>~60 min</span>
              </span>
            </Field>
            <Field
              label={`Post each listing ${ps.timesPerListing === 1 ? 'once' : `${ps.timesPerListing} times`}`}
            >
              <span className="campaign-muted">
                ~{matches.length * ps.timesPerListing} total posts/session
              </span>
              <input
                type="range"
                min={1}
                max={30}
                value={ps.timesPerListing}
                onChange={(e) => setSettings({ timesPerListing: Number(e.target.value) })}
              />
              <span className="campaign-range-ends">
                <span>1x</span>
                <span>10x</span>
                <span>20x</span>
                <span>30x</span>
              </span>
            </Field>
            {ps.timesPerListing > 1 ? (
              <div className="campaign-muted">
                Each listing gets {ps.timesPerListing} posts with different photos — more exposure, zero
                duplicates.
              </div>
            ) : null}
            {postsPerNight > 30 ? (
              <div className="campaign-warning" role="alert">
                <strong>~{postsPerNight} posts per night</strong>
                <div>
                  Staying under ~30 posts per night helps keep your account in good standing. Lower your
                  listings per night or posts per listing.
                </div>
              </div>
            ) : null}
            <Field label="Description Source">
              <Choice
                options={[
                  ['ai', 'AI Generated (from Style Lab)'],
                  ['template', 'Template'],
                  ['manual', 'Manual'],
                ]}
                value={ps.descriptionSource}
                onChange={(descriptionSource) => setSettings({ descriptionSource })}
              />
            </Field>
            <div className="card campaign-coverage">
              <strong>Photo Coverage</strong>
              <div>Photo Freshness Estimate</div>
              <p>
                Your listings average ~{coverage.avgPhotos} photos. At ~{ps.photosPerPost} per post,
                that&apos;s roughly ~{coverage.avgRounds} session{coverage.avgRounds === 1 ? '' : 's'} of
                completely fresh photo sets before cycling.
              </p>
              {coverage.avgRounds < 5 && coverage.avgPhotos > 0 ? (
                <p>
                  Tip: Lower photos per post to extend your fresh photo coverage, or add more photos to your
                  library.
                </p>
              ) : null}
              <p>
                Each cycle applies subtle variations (crop, quality) to maximize uniqueness and visibility.
              </p>
              {ps.descriptionSource === 'ai' ? (
                <p>Descriptions will be auto-generated during posting using your Style Lab settings.</p>
              ) : null}
            </div>
          </>
        ) : null}

        {step === 'window' ? (
          <>
            <h3>Posting Window</h3>
            <Field label="Time Range">
              <div className="campaign-row">
                <Field label="Start">
                  <input
                    className="input"
                    type="time"
                    aria-label="Start"
                    value={hhmm(v.startHour)}
                    onChange={(e) => set({ startHour: fromHhmm(e.target.value, v.startHour) })}
                  />
                </Field>
                <Field label="End">
                  <input
                    className="input"
                    type="time"
                    aria-label="End"
                    value={hhmm(v.endHour)}
                    onChange={(e) => set({ endHour: fromHhmm(e.target.value, v.endHour) })}
                  />
                </Field>
              </div>
            </Field>
            <Field label="Cadence">
              <Choice<Cadence>
                options={[
                  ['daily', 'Daily'],
                  ['weekdays', 'Weekdays Only'],
                  ['custom', 'Custom Days'],
                ]}
                value={v.cadence}
                onChange={(cadence) => set({ cadence })}
              />
            </Field>
            {v.cadence === 'custom' ? (
              <Field label="Days">
                <div className="campaign-choices">
                  {DAY_NAMES.map((name, day) => (
                    <button
                      key={name}
                      type="button"
                      className={`pill${v.customDays.includes(day) ? ' active' : ''}`}
                      aria-pressed={v.customDays.includes(day)}
                      onClick={() =>
                        set({
                          customDays: v.customDays.includes(day)
                            ? v.customDays.filter((d) => d !== day)
                            : [...v.customDays, day].sort(),
                        })
                      }
                    >
                      {name}
                    </button>
                  ))}
                </div>
              </Field>
            ) : null}
            <div className="card campaign-coverage">
              <strong>Schedule Preview</strong>
              <p>
                Posts ~{ps.listingsPerSession} listing{ps.listingsPerSession === 1 ? '' : 's'}
                {ps.timesPerListing > 1 ? ` (${ps.timesPerListing}x each)` : ''} per night between{' '}
                {timeOfDay(v.startHour)} and {timeOfDay(v.endHour)}, {cadenceWords(v.cadence, v.customDays)}
              </p>
              {postsPerNight > 1 ? (
                <p>
                  ~{sessionDuration(postsPerNight, ps.delayBetweenPosts)} per session (~{postsPerNight} posts)
                </p>
              ) : null}
            </div>
          </>
        ) : null}

        {step === 'brokerage_ack' ? (
          <>
            <h3>Multi-Brokerage Warning</h3>
            <p className="campaign-warning">
              This campaign includes listings from brokerages other than yours. Posting another
              brokerage&apos;s listings without authorization may violate real estate regulations.
            </p>
            <div>Detected brokerages:</div>
            <ul>
              {[...new Set(matches.map((l) => textOf(l.brokerage).trim()).filter((b) => b !== ''))].map(
                (b) => (
                  <li key={b}>
                    {b}
                    {b.toLowerCase() === agentBrokerage ? ' (yours)' : ''}
                  </li>
                ),
              )}
            </ul>
            {[
              'I have authorization from the listed brokerages to post their listings on Facebook Marketplace',
              'I understand I am solely responsible for any legal consequences of posting listings without proper authorization',
            ].map((text, i) => (
              <label key={text} className="campaign-switch">
                <input
                  type="checkbox"
                  checked={ticks[i]}
                  onChange={(e) => setTicks((t) => t.map((x, j) => (j === i ? e.target.checked : x)))}
                />
                {text}
              </label>
            ))}
          </>
        ) : null}

        {step === 'review' ? (
          <>
            <h3>Campaign Summary</h3>
            <dl className="campaign-summary">
              <dt>Name</dt>
              <dd>{v.name.trim()}</dd>
              <dt>Matching Listings</dt>
              <dd>~{matches.length}</dd>
              <dt>Photo Coverage</dt>
              <dd>~{coverage.avgRounds} fresh rounds before cycling</dd>
            </dl>
            <h3>Strategy &amp; Schedule</h3>
            <dl className="campaign-summary">
              <dt>Posting Strategy</dt>
              <dd>
                ~{ps.listingsPerSession} listings/night
                {ps.timesPerListing > 1 ? ` x${ps.timesPerListing}` : ''}, ~{ps.photosPerPost} photos, ~
                {ps.delayBetweenPosts} min apart
              </dd>
              <dt>Description</dt>
              <dd>{DESCRIPTION_LABELS[ps.descriptionSource] ?? ps.descriptionSource}</dd>
              <dt>Window</dt>
              <dd>
                {windowText}, {cadenceShort}
              </dd>
            </dl>
          </>
        ) : null}
      </div>

      <div className="campaign-wizard-footer">
        <button type="button" className="btn-secondary" onClick={cancel}>
          Cancel
        </button>
        {index > 0 ? (
          <button type="button" className="btn-secondary" onClick={() => goTo(steps[index - 1]!)}>
            Back
          </button>
        ) : null}
        {last && !(editing && editing.status === 'active') ? (
          <button type="button" className="btn-secondary" onClick={() => save(false)}>
            Save as Draft
          </button>
        ) : null}
        <button
          type="button"
          className="btn-primary"
          disabled={!mainEnabled}
          onClick={() => (last ? save(true) : goTo(steps[index + 1]!))}
        >
          {last ? (editing?.status === 'active' ? 'Update Campaign' : 'Activate Campaign') : 'Continue'}
        </button>
      </div>

      <SaveDraftDialog
        isOpen={askDraft}
        screen="Campaigns"
        onKeepEditing={() => setAskDraft(false)}
        onDiscard={() => {
          clearCampaignWizardDraft();
          setAskDraft(false);
          onClose();
        }}
        onSave={saveDraft}
      />
    </div>
  );
}
