// The agent's AI writing style, kept whole under tq_ai_style; automatic posting reads it too.
import { STORED_KEYS } from '../../shared/stores/storedKeys';

export const TONES = ['Auto', 'Professional', 'Warm', 'Punchy', 'Luxury'] as const;
export type Tone = (typeof TONES)[number];
export const LENGTHS = ['short', 'medium', 'long'] as const;
export type StyleLength = (typeof LENGTHS)[number];
export const CTA_PRESETS = ['message', 'tour', 'details', 'questions', 'save'] as const;
export type CtaPreset = (typeof CTA_PRESETS)[number];
export const PRICE_MENTIONS = ['auto', 'ensure', 'remove'] as const;
export type PriceMention = (typeof PRICE_MENTIONS)[number];

export const FACT_CHIPS = [
  ['beds', 'Beds'],
  ['baths', 'Baths'],
  ['sqft', 'Sqft'],
  ['year_built', 'Year Built'],
  ['garage', 'Garage'],
  ['lot', 'Lot Size'],
  ['pool', 'Pool'],
  ['stories', 'Stories'],
  ['fireplace', 'Fireplace'],
] as const;

export const DEFAULT_HIGHLIGHTS = ['beds', 'baths', 'sqft'];

export interface AiStyle {
  tone: Tone;
  audience: string;
  languages: string[];
  includeEmojis: boolean;
  includeHashtags: false;
  includeBulletPoints: boolean;
  length: StyleLength;
  callToAction: boolean;
  ctaPreset: CtaPreset;
  priceMention: PriceMention;
  highlightFields: string[];
}

export type HighlightMode = 'off' | 'bullets' | 'emoji';

function oneOf<T extends string>(list: readonly T[], value: unknown, fallback: T): T {
  return typeof value === 'string' && (list as readonly string[]).includes(value) ? (value as T) : fallback;
}

const bool = (value: unknown) => (typeof value === 'boolean' ? value : false);
const texts = (value: unknown): string[] | null =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : null;

/** Each value on its own: a bad value falls back to its default, the others stand. */
export function parseAiStyle(raw: string | null): AiStyle {
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = raw === null ? {} : JSON.parse(raw);
    if (value && typeof value === 'object' && !Array.isArray(value))
      stored = value as Record<string, unknown>;
  } catch {
    // Not JSON: the defaults stand.
  }
  const languages =
    texts(stored.languages) ?? (typeof stored.language === 'string' ? [stored.language] : ['English']);
  const highlights = texts(stored.highlightFields);
  const style: AiStyle = {
    tone: oneOf(TONES, stored.tone, 'Auto'),
    audience: typeof stored.audience === 'string' ? stored.audience : 'Auto',
    languages,
    includeEmojis: bool(stored.includeEmojis),
    includeHashtags: false,
    includeBulletPoints: bool(stored.includeBulletPoints),
    length: oneOf(LENGTHS, stored.length, 'medium'),
    callToAction: bool(stored.callToAction),
    ctaPreset: oneOf(CTA_PRESETS, stored.ctaPreset, 'message'),
    priceMention: oneOf(PRICE_MENTIONS, stored.priceMention, 'auto'),
    highlightFields: highlights && highlights.length > 0 ? highlights : [...DEFAULT_HIGHLIGHTS],
  };
  // Emoji highlights need the list.
  if (style.includeEmojis && !style.includeBulletPoints) style.includeEmojis = false;
  return style;
}

export function readAiStyle(storage: Storage = localStorage): AiStyle {
  let raw: string | null = null;
  try {
    raw = storage.getItem(STORED_KEYS.aiStyle);
  } catch {
    // Unreadable storage: defaults.
  }
  return parseAiStyle(raw);
}

export function writeAiStyle(style: AiStyle, storage: Storage = localStorage): void {
  try {
    storage.setItem(STORED_KEYS.aiStyle, JSON.stringify({ ...style, includeHashtags: false }));
  } catch {
    // The page keeps the style for this visit.
  }
}

export function highlightMode(style: Pick<AiStyle, 'includeBulletPoints' | 'includeEmojis'>): HighlightMode {
  if (!style.includeBulletPoints) return 'off';
  return style.includeEmojis ? 'emoji' : 'bullets';
}

/** Off leaves the chosen facts alone; only the two switches change. */
export function withHighlightMode(style: AiStyle, mode: HighlightMode): AiStyle {
  return { ...style, includeBulletPoints: mode !== 'off', includeEmojis: mode === 'emoji' };
}

export function toggleHighlightField(style: AiStyle, key: string): AiStyle {
  const has = style.highlightFields.includes(key);
  return {
    ...style,
    highlightFields: has ? style.highlightFields.filter((k) => k !== key) : [...style.highlightFields, key],
  };
}

/** The writing-style record of the on-device request; the languages are always English here. */
export function voiceRequest(style: AiStyle, voiceExamples: readonly string[] | null) {
  return {
    ...(voiceExamples && voiceExamples.length > 0 ? { voice_examples: [...voiceExamples] } : {}),
    tone: style.tone,
    ai_audience: style.audience,
    include_emojis: style.includeEmojis,
    include_hashtags: false,
    include_bullet_points: style.includeBulletPoints,
    length: style.length,
    call_to_action: style.callToAction,
    cta_preset: style.ctaPreset,
    price_mention: style.priceMention,
    highlight_fields: [...style.highlightFields],
    languages: ['English'],
  };
}
