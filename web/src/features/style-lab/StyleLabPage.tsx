import { useEffect, useMemo, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { self_test } from '../../shared/health/selfTest';
import { ipc_api } from '../../shared/ipc/api';
import { withTimeout } from '../../shared/ipc/lanes';
import { confirmDialog } from '../../shared/ipc/plugins';
import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { stampComplianceFooter } from '../../shared/profile/complianceFooter';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Spinner } from '../../shared/ui/PageSkeleton';
import {
  CTA_PRESETS,
  FACT_CHIPS,
  highlightMode,
  readAiStyle,
  toggleHighlightField,
  TONES,
  voiceRequest,
  withHighlightMode,
  writeAiStyle,
  type AiStyle,
  type CtaPreset,
  type HighlightMode,
  type PriceMention,
  type StyleLength,
  type Tone,
} from './aiStyle';
import { errorHint, thrownText } from './errorCard';
import { VoiceModeNudge } from './VoiceModeNudge';
import { activeVoiceExamples, useVoiceExampleStore } from './voiceExampleStore';
import './styleLab.css';

export const GENERATION_LIMIT_MS = 90_000;
export const GENERATION_TIMEOUT_TEXT =
  'AI generation took longer than 90 seconds — the local model may be wedged. Try again or restart the app.';
export const ADDRESS_CONFIRM_TEXT =
  'Are you sure you want to turn this on and expose the address on your postings?';
const PICKER_LIMIT = 50;
const MODEL_NAME = 'qwen3.5-2b';

const TONE_LINES: Record<Tone, string> = {
  Auto: 'Balanced, factual — the default voice.',
  Professional: 'Measured and factual. Lets the property stand on its own.',
  Warm: 'Friendly, speaks to “you,” paints the day-to-day of living there.',
  Punchy: 'Short, high-energy bursts that lead with the best feature.',
  Luxury: 'Elevated, flowing, brochure-style for higher-end homes.',
};

const HIGHLIGHT_MODES: readonly [HighlightMode, string, string][] = [
  ['off', 'Off', 'No list — just your description.'],
  ['bullets', 'Bullets', '• 8 beds · • 2 baths · • 1,850 sqft'],
  ['emoji', 'Emoji', '🛏️ 8 beds · 🛁 2 baths · 📐 1,850 sqft'],
];

const LENGTH_LABELS: readonly [StyleLength, string][] = [
  ['short', 'Short'],
  ['medium', 'Medium'],
  ['long', 'Long'],
];

const PRICE_LABELS: readonly [PriceMention, string][] = [
  ['auto', 'Auto'],
  ['ensure', 'Show'],
  ['remove', 'Hide'],
];

const CTA_LABELS: Record<CtaPreset, string> = {
  message: 'Message me with questions',
  tour: 'Ask about a tour',
  details: 'Ask for details & photos',
  questions: 'Open to questions',
  save: 'Save & share',
};

const CTA_PREVIEWS: Record<CtaPreset, string> = {
  message: 'Message me here on Facebook with any questions about this home.',
  tour: 'Message me to set up a time to see it in person.',
  details: 'Message me for more details and additional photos.',
  questions: 'Have questions about the area or this property? Send me a message.',
  save: "Save this post or share it with someone who's house-hunting.",
};

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', maximumFractionDigits: 0 });
const grouped = new Intl.NumberFormat('en-US');

const cityState = (l: ListingRecord) => [textOf(l.city), textOf(l.state)].filter((p) => p !== '').join(', ');

function addressLine(l: ListingRecord): string {
  const stateZip = [textOf(l.state), textOf(l.zip_code)].filter((p) => p !== '').join(' ');
  return [textOf(l.address), textOf(l.city), stateZip].filter((p) => p !== '').join(', ');
}

function firstPhoto(l: ListingRecord): string | null {
  const photos = l.photo_urls;
  return Array.isArray(photos) && typeof photos[0] === 'string' ? photos[0] : null;
}

interface GenerationResult {
  text: string;
  tone: Tone;
  compliance_status: 'not_checked';
  compliance_issues: string[];
}

function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: readonly (readonly [T, string])[];
  value: T;
  onChange: (v: T) => void;
}) {
  return (
    <div className="stylelab-segmented" role="group" aria-label={label}>
      {options.map(([v, text]) => (
        <button
          key={v}
          type="button"
          className={v === value ? 'active' : ''}
          aria-pressed={v === value}
          onClick={() => onChange(v)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export default function StyleLabPage() {
  const { user, accessToken } = useAuth();
  const mlsListings = useListingsStore((s) => s.mlsListings);
  const mlsLoading = useListingsStore((s) => s.mlsLoading);
  const voice = useVoiceExampleStore();

  const [style, setStyle] = useState<AiStyle>(() => readAiStyle());
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<ListingRecord | null>(null);
  const [listOpen, setListOpen] = useState(false);
  const [includeAddress, setIncludeAddress] = useState(false);
  const [result, setResult] = useState<GenerationResult | null>(null);
  const [editable, setEditable] = useState('');
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const pickerRef = useRef<HTMLDivElement>(null);

  // The whole style is written once on mount (defaults filled in) and after every change.
  useEffect(() => writeAiStyle(style), [style]);

  useEffect(() => {
    if (!listOpen) return;
    const onDown = (e: MouseEvent) => {
      if (pickerRef.current && !pickerRef.current.contains(e.target as Node)) setListOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [listOpen]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(t);
  }, [copied]);

  const choices = useMemo(() => {
    const needle = search.trim().toLowerCase();
    if (needle === '') return mlsListings.slice(0, PICKER_LIMIT);
    return mlsListings.filter((l) => textOf(l.address).toLowerCase().includes(needle));
  }, [mlsListings, search]);

  const update = (change: Partial<AiStyle> | ((s: AiStyle) => AiStyle)) =>
    setStyle((s) => (typeof change === 'function' ? change(s) : { ...s, ...change }));

  const choose = (listing: ListingRecord) => {
    setSelected(listing);
    setSearch(textOf(listing.address));
    setListOpen(false);
    setResult(null);
    setEditable('');
  };

  const toggleAddress = async () => {
    if (includeAddress) {
      setIncludeAddress(false);
      return;
    }
    const sure = await confirmDialog(ADDRESS_CONFIRM_TEXT, { kind: 'warning' }).catch(() => false);
    if (sure) setIncludeAddress(true);
  };

  const generate = async () => {
    if (!selected || !accessToken) return;
    const listingId = textOf(selected.id);
    setRunning(true);
    setResult(null);
    setError(null);
    const started = Date.now();
    try {
      const check = await self_test({ user, accessToken });
      if (!check.ok && check.firstFailure) {
        const fixCode = check.firstFailure.fixCode || 'PREFLIGHT_FAIL';
        const message = check.firstFailure.message || "A subsystem isn't responding.";
        const text = `${fixCode}: ${message}`;
        setError(text);
        eventLogger.captureError('ai.preflight_failed', new Error(text), {
          fix_code: fixCode,
          step: check.firstFailure.id,
        });
        return;
      }
      eventLogger.log('ai.preflight_passed', 'ai_copy', listingId, { total_ms: check.totalMs });

      const examples = activeVoiceExamples(useVoiceExampleStore.getState());
      const voiceMeta = { voice_mode_used: examples !== null, voice_example_count: examples?.length ?? 0 };
      eventLogger.log('ai.generate_started', 'ai_copy', listingId, voiceMeta);

      const listing: ListingRecord = { ...selected };
      try {
        const detail = (await ipc_api.fetchListingDetail({
          access_token: accessToken,
          listing_id: listingId,
        })) as Record<string, unknown> | null;
        if (detail && typeof detail === 'object') {
          if (textOf(detail.description) !== '') listing.description = detail.description;
          if (textOf(detail.features_summary) !== '') listing.features_summary = detail.features_summary;
        }
      } catch {
        // The listing as we have it is good enough.
      }

      const reply = (await withTimeout(
        ipc_api.generateAiCopyLocalNative({ listing, voice: voiceRequest(style, examples) }),
        GENERATION_LIMIT_MS,
        GENERATION_TIMEOUT_TEXT,
      )) as { text?: unknown } | null;
      const raw = typeof reply?.text === 'string' ? reply.text : '';
      const brokerage = textOf(selected.brokerage) || textOf(selected.listing_brokerage) || null;
      const text =
        raw !== '' ? stampComplianceFooter(raw, brokerage, addressLine(selected), includeAddress) : '';
      setResult({ text, tone: style.tone, compliance_status: 'not_checked', compliance_issues: [] });
      setEditable(text);
      eventLogger.log('ai.generate_completed', 'ai_copy', listingId, {
        model: MODEL_NAME,
        duration_ms: Date.now() - started,
        ...voiceMeta,
        output_chars: text.length,
      });
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : thrownText(failure));
      console.error('AI generation failed:', failure);
      eventLogger.captureError('ai.generate_failed', failure, { listing_id: listingId, tone: style.tone });
    } finally {
      setRunning(false);
    }
  };

  const mode = highlightMode(style);
  const hint = error ? errorHint(error) : null;
  const photo = selected ? firstPhoto(selected) : null;

  return (
    <div className="stylelab-page" data-testid="page-style-lab">
      <h1>Style Lab</h1>
      <VoiceModeNudge />
      <div className="stylelab-columns">
        <section className="stylelab-listing-side">
          <div className="stylelab-picker" ref={pickerRef}>
            <input
              type="search"
              placeholder="Search listings by address..."
              aria-label="Search listings by address..."
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setListOpen(true);
              }}
              onFocus={() => setListOpen(true)}
            />
            {listOpen ? (
              <ul className="stylelab-picker-list" role="listbox" aria-label="Listings">
                {mlsLoading ? (
                  <li className="stylelab-picker-empty">
                    <Spinner /> Loading listings...
                  </li>
                ) : choices.length === 0 ? (
                  <li className="stylelab-picker-empty">
                    {mlsListings.length === 0
                      ? 'No listings available — check your connection'
                      : 'No listings match your search'}
                  </li>
                ) : (
                  choices.map((l) => (
                    <li
                      key={textOf(l.id)}
                      role="option"
                      aria-selected={selected?.id === l.id}
                      onClick={() => choose(l)}
                    >
                      <div className="stylelab-row-address">{textOf(l.address)}</div>
                      <div className="stylelab-row-meta">
                        {cityState(l)} · {usd.format(numberOf(l.list_price))} · {numberOf(l.bedrooms)}bd/
                        {numberOf(l.bathrooms)}ba
                      </div>
                    </li>
                  ))
                )}
              </ul>
            ) : null}
          </div>

          <div className="card stylelab-listing-card" data-testid="stylelab-listing-card">
            {selected ? (
              <>
                {photo ? <img src={photo} alt="" /> : null}
                <div>
                  <div className="stylelab-card-address">{textOf(selected.address)}</div>
                  <div>{cityState(selected)}</div>
                  <div className="stylelab-card-price">{usd.format(numberOf(selected.list_price))}</div>
                  <div>
                    {numberOf(selected.bedrooms)} bd / {numberOf(selected.bathrooms)} ba ·{' '}
                    {grouped.format(numberOf(selected.sqft))} sqft
                  </div>
                </div>
              </>
            ) : (
              <p>Select a listing to get started</p>
            )}
          </div>

          {error ? (
            <div className="card stylelab-error" role="alert">
              <h3>⚠️ Couldn&apos;t generate AI copy</h3>
              <p>{error}</p>
              {hint ? <p className="stylelab-hint">{hint}</p> : null}
              <button type="button" className="btn-secondary" onClick={() => setError(null)}>
                Retry
              </button>
            </div>
          ) : null}

          {result ? (
            <div className="card stylelab-result">
              <div className="stylelab-result-head">
                <h3>Generated Copy</h3>
                <span className="stylelab-mark" title="Not checked — review before posting">
                  —
                </span>
                <button
                  type="button"
                  className="btn-secondary"
                  onClick={() => {
                    void navigator.clipboard
                      ?.writeText(editable)
                      .then(() => setCopied(true))
                      .catch(() => {});
                  }}
                >
                  {copied ? 'Copied!' : 'Copy'}
                </button>
              </div>
              <textarea
                rows={8}
                aria-label="Generated Copy"
                value={editable}
                onChange={(e) => setEditable(e.target.value)}
              />
            </div>
          ) : null}
        </section>

        <section className="stylelab-style-side">
          <div className="card">
            <h3>Style</h3>
            <Segmented
              label="Tone"
              options={TONES.map((t) => [t, t] as const)}
              value={style.tone}
              onChange={(tone) => update({ tone })}
            />
            <p className="stylelab-note">{TONE_LINES[style.tone]}</p>

            <h4>
              Highlights list: <span>{HIGHLIGHT_MODES.find(([m]) => m === mode)![1]}</span>
            </h4>
            <Segmented
              label="Highlights list"
              options={HIGHLIGHT_MODES.map(([m, l]) => [m, l] as const)}
              value={mode}
              onChange={(m) => update((s) => withHighlightMode(s, m))}
            />
            <p className="stylelab-note">{HIGHLIGHT_MODES.find(([m]) => m === mode)![2]}</p>
            <h4>Which facts to show</h4>
            <div
              className={`stylelab-chips${mode === 'off' ? ' dimmed' : ''}`}
              role="group"
              aria-label="Which facts to show"
            >
              {FACT_CHIPS.map(([key, label]) => (
                <button
                  key={key}
                  type="button"
                  disabled={mode === 'off'}
                  aria-pressed={style.highlightFields.includes(key)}
                  className={style.highlightFields.includes(key) ? 'active' : ''}
                  onClick={() => update((s) => toggleHighlightField(s, key))}
                >
                  {label}
                </button>
              ))}
            </div>

            <h4>Length</h4>
            <Segmented
              label="Length"
              options={LENGTH_LABELS}
              value={style.length}
              onChange={(length) => update({ length })}
            />

            <h4>Price in description</h4>
            <Segmented
              label="Price in description"
              options={PRICE_LABELS}
              value={style.priceMention}
              onChange={(priceMention) => update({ priceMention })}
            />

            <h4>Call to action</h4>
            <label className="stylelab-switch">
              <input
                type="checkbox"
                role="switch"
                checked={style.callToAction}
                onChange={(e) => update({ callToAction: e.target.checked })}
              />
              Call to action
            </label>
            <select
              aria-label="Call to action preset"
              disabled={!style.callToAction}
              value={style.ctaPreset}
              onChange={(e) => update({ ctaPreset: e.target.value as CtaPreset })}
            >
              {CTA_PRESETS.map((p) => (
                <option key={p} value={p}>
                  {CTA_LABELS[p]}
                </option>
              ))}
            </select>
            {style.callToAction ? <p className="stylelab-note">{CTA_PREVIEWS[style.ctaPreset]}</p> : null}

            <h4>Address</h4>
            <label className="stylelab-switch">
              <input
                type="checkbox"
                role="switch"
                checked={includeAddress}
                onChange={() => void toggleAddress()}
              />
              Show address
            </label>
          </div>

          {result ? (
            <div className="card stylelab-compliance">
              <h3>
                Compliance Check{' '}
                <span className="stylelab-mark" title="Not checked — review before posting">
                  —
                </span>
              </h3>
              <p>Not auto-checked — review before posting</p>
              <p className="stylelab-note">
                No automated scan ran on this copy — give it a read before you post.
              </p>
            </div>
          ) : null}

          <button
            type="button"
            className="btn-primary stylelab-generate"
            disabled={!selected || running}
            onClick={() => void generate()}
          >
            {running ? 'Generating...' : 'Generate Copy'}
          </button>
          <p className="stylelab-note">
            {voice.enabled && voice.examples.length > 0
              ? `Voice Mode on · ${voice.examples.length} example${voice.examples.length === 1 ? '' : 's'}`
              : null}
          </p>
        </section>
      </div>
    </div>
  );
}
