import { useEffect, useRef, useState } from 'react';

import { copyText } from '../../shared/lib/clipboard';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { dollars, messengerThreadUrl, type ListingMatch } from './model';

export const REPLY_COPIED_MS = 2_000;
const TONES = [
  { id: 'professional', label: 'Professional' },
  { id: 'friendly', label: 'Friendly' },
  { id: 'casual', label: 'Casual' },
] as const;
type Tone = (typeof TONES)[number]['id'];

export interface ReplyAnswer {
  success?: boolean;
  suggestions?: unknown;
  error?: string;
}

export interface ReplyPanelProps {
  conversationId: string;
  match?: ListingMatch;
  generate: (request: {
    conversationId: string;
    tone: Tone;
    listingContext?: { address?: string; price?: number; mlsId?: string };
  }) => Promise<ReplyAnswer>;
}

const FAILED = 'Failed to generate replies';

export function ReplyPanel({ conversationId, match, generate }: ReplyPanelProps) {
  const [tone, setTone] = useState<Tone>('professional');
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const run = async () => {
    setError(null);
    setSuggestions([]);
    setChosen(null);
    setBusy(true);
    try {
      const answer = await generate({
        conversationId,
        tone,
        listingContext: match
          ? { address: match.address, price: match.price, mlsId: match.mlsId }
          : undefined,
      });
      if (answer?.success && Array.isArray(answer.suggestions))
        setSuggestions(answer.suggestions.filter((s): s is string => typeof s === 'string'));
      else setError(typeof answer?.error === 'string' && answer.error ? answer.error : FAILED);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : FAILED);
    } finally {
      setBusy(false);
    }
  };

  const markCopied = () => {
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), REPLY_COPIED_MS);
  };

  const copyOnly = async () => {
    if (chosen === null) return;
    try {
      await copyText(chosen);
      markCopied();
    } catch (e) {
      console.warn('[ReplyPanel] copy failed:', e);
    }
  };

  const copyAndOpen = async () => {
    if (chosen === null) return;
    try {
      await copyText(chosen);
    } catch {
      // The thread still opens; the agent can copy by hand.
    }
    markCopied();
    void openInBrowser(messengerThreadUrl(conversationId));
  };

  return (
    <div className="reply-panel" data-testid="reply-panel">
      {match && (
        <p className="muted small">
          Replies reference: {match.address} ({dollars(match.price)})
        </p>
      )}
      <div className="reply-tools">
        <div className="reply-tones" role="group" aria-label="Tone">
          {TONES.map((t) => (
            <button
              key={t.id}
              type="button"
              className={tone === t.id ? 'conv-chip active' : 'conv-chip'}
              aria-pressed={tone === t.id}
              onClick={() => setTone(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void run()}>
          {busy ? (
            <>
              <span className="spinner small" /> Generating...
            </>
          ) : suggestions.length > 0 ? (
            'Generate New Replies'
          ) : (
            'Generate Replies'
          )}
        </button>
      </div>
      {error && (
        <p className="reply-error" role="alert">
          {error}
        </p>
      )}
      {suggestions.length > 0 && (
        <div className="reply-suggestions">
          {suggestions.map((s, i) => (
            <button
              key={i}
              type="button"
              className={chosen === s ? 'reply-suggestion active' : 'reply-suggestion'}
              onClick={() => setChosen(s)}
            >
              {s}
            </button>
          ))}
        </div>
      )}
      {chosen !== null && (
        <div className="reply-chosen">
          <textarea rows={4} value={chosen} aria-label="Reply" onChange={(e) => setChosen(e.target.value)} />
          <div className="reply-actions">
            <button type="button" className="btn-secondary" onClick={() => void copyOnly()}>
              {copied ? 'Copied!' : 'Copy to Clipboard'}
            </button>
            <button
              type="button"
              className="btn-primary"
              title="Copies the reply to your clipboard and opens the thread in Messenger — paste + send"
              onClick={() => void copyAndOpen()}
            >
              Copy + Open Messenger
            </button>
            <span className="muted small">Auto-send isn&apos;t safe — FB bans accounts for it</span>
          </div>
        </div>
      )}
    </div>
  );
}
