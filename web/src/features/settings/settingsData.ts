// The stored settings records of the settings dialog and the rules of its tabs.
import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { STORE_NAMES, STORED_KEYS } from '../../shared/stores/storedKeys';

export const TABS = [
  { id: 'profile', label: 'Profile & Compliance' },
  { id: 'calendar', label: 'Calendar' },
  { id: 'posting', label: 'Posting Defaults' },
  { id: 'autorenew', label: 'Auto-Renew' },
  { id: 'campaigns', label: 'Campaigns' },
  { id: 'appearance', label: 'Appearance' },
  { id: 'account', label: 'Account' },
  { id: 'data', label: 'Data' },
  { id: 'failed_work', label: 'Failed Work' },
  { id: 'about', label: 'About' },
] as const;

export type TabId = (typeof TABS)[number]['id'];
export const DEFAULT_TAB: TabId = 'posting';

/** The tab an opening request names; unknown ids give none, so the current tab stays. */
export function tabFor(requested: unknown): TabId | null {
  if (requested === 'compliance') return 'profile';
  return TABS.some((t) => t.id === requested) ? (requested as TabId) : null;
}

export interface PostingSettings {
  photosPerPost: number;
  delayBetweenPosts: number;
  smartReposting: boolean;
  agentVideoPath: string;
  descriptionStyle: string;
  listingStyle: string;
  customTemplate: string;
  callToAction: string;
  customCta: string;
  propertyDetails: Record<
    'bedsBaths' | 'sqft' | 'price' | 'yearBuilt' | 'lotSize' | 'subdivision' | 'description',
    boolean
  >;
  additionalInfo: Record<'agentName' | 'brokerage' | 'mlsNumber' | 'address', boolean>;
  retryCount: number;
}

/** Which listing facts a post shows unless the agent chose otherwise. */
export const DEFAULT_FIELD_VISIBILITY: PostingSettings['propertyDetails'] = {
  bedsBaths: true,
  sqft: true,
  price: true,
  yearBuilt: false,
  lotSize: false,
  subdivision: false,
  description: true,
};

export const POSTING_DEFAULTS: PostingSettings = {
  photosPerPost: 10,
  delayBetweenPosts: 7,
  smartReposting: false,
  agentVideoPath: '',
  descriptionStyle: 'minimal',
  listingStyle: 'eye-catching',
  customTemplate: '',
  callToAction: 'none',
  customCta: '',
  propertyDetails: { ...DEFAULT_FIELD_VISIBILITY },
  additionalInfo: { agentName: true, brokerage: true, mlsNumber: false, address: false },
  retryCount: 0,
};

export interface ComplianceForm {
  complianceFooterEnabled: boolean;
  state: string;
  agentName: string;
  brokerageName: string;
  agentLicense: string;
  brokerageLicense: string;
  realtorDesignation: boolean;
  equalHousing: boolean;
  listingCourtesy: boolean;
  attributionStyle: string;
  customAttribution: string;
  qrCardEnabled: boolean;
}

export const COMPLIANCE_DEFAULTS: ComplianceForm = {
  complianceFooterEnabled: true,
  state: 'Arizona',
  agentName: '',
  brokerageName: '',
  agentLicense: '',
  brokerageLicense: '',
  realtorDesignation: false,
  equalHousing: true,
  listingCourtesy: true,
  attributionStyle: 'emdash',
  customAttribution: '',
  qrCardEnabled: false,
};

export interface CampaignSettings {
  enabled: boolean;
  defaultStartHour: number;
  defaultEndHour: number;
}

export const CAMPAIGN_DEFAULTS: CampaignSettings = {
  enabled: true,
  defaultStartHour: 480,
  defaultEndHour: 1200,
};

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);

/** The stored object over the defaults; nested objects are completed the same way. */
export function readRecord<T extends object>(key: string, defaults: T, storage: Storage = localStorage): T {
  let stored: unknown;
  try {
    const raw = storage.getItem(key);
    stored = raw === null ? null : JSON.parse(raw);
  } catch {
    stored = null;
  }
  if (!isObject(stored)) return structuredClone(defaults);
  const out: Record<string, unknown> = { ...structuredClone(defaults), ...stored };
  for (const [k, v] of Object.entries(defaults)) {
    if (isObject(v)) out[k] = { ...v, ...(isObject(stored[k]) ? stored[k] : {}) };
  }
  return out as T;
}

export function writeRecord(key: string, value: object, storage: Storage = localStorage): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.warn(`[SettingsModal] could not store ${key}:`, error);
  }
}

export const DELAY_STEPS: readonly number[] = [...Array.from({ length: 24 }, (_, i) => i + 7), 45, 60];

/** The slider position of a stored delay: the nearest step. */
export function delayIndex(minutes: number): number {
  let best = 0;
  DELAY_STEPS.forEach((step, i) => {
    if (Math.abs(step - minutes) < Math.abs(DELAY_STEPS[best]! - minutes)) best = i;
  });
  return best;
}

export function minutesToTime(minutes: number): string {
  const m = Number.isFinite(minutes) ? Math.min(Math.max(Math.round(minutes), 0), 24 * 60 - 1) : 0;
  return `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
}

export function timeToMinutes(text: string): number | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const h = Number(match[1]);
  const m = Number(match[2]);
  if (h > 23 || m > 59) return null;
  return h * 60 + m;
}

export const US_STATES: readonly string[] = [
  'Alabama',
  'Alaska',
  'Arizona',
  'Arkansas',
  'California',
  'Colorado',
  'Connecticut',
  'Delaware',
  'Florida',
  'Georgia',
  'Hawaii',
  'Idaho',
  'Illinois',
  'Indiana',
  'Iowa',
  'Kansas',
  'Kentucky',
  'Louisiana',
  'Maine',
  'Maryland',
  'Massachusetts',
  'Michigan',
  'Minnesota',
  'Mississippi',
  'Missouri',
  'Montana',
  'Nebraska',
  'Nevada',
  'New Hampshire',
  'New Jersey',
  'New Mexico',
  'New York',
  'North Carolina',
  'North Dakota',
  'Ohio',
  'Oklahoma',
  'Oregon',
  'Pennsylvania',
  'Rhode Island',
  'South Carolina',
  'South Dakota',
  'Tennessee',
  'Texas',
  'Utah',
  'Vermont',
  'Virginia',
  'Washington',
  'West Virginia',
  'Wisconsin',
  'Wyoming',
];

export const ATTRIBUTION_CHOICES = [
  { id: 'emdash', label: 'Listing courtesy of [Brokerage] — marketing on their behalf.' },
  { id: 'twosentence', label: 'Listing courtesy of [Brokerage]. Marketing on their behalf.' },
  { id: 'parenthetical', label: 'Listing courtesy of [Brokerage] (marketing on their behalf).' },
  {
    id: 'verbose',
    label: "Marketing [Brokerage]'s listing on their behalf. Listing courtesy of [Brokerage].",
  },
  { id: 'custom', label: 'Custom — write your own…' },
] as const;

export const SAMPLE_LISTING_BROKERAGE = 'Saguaro Peak Realty';

export function previewLine(
  style: string,
  custom: string,
  profile: { firstName?: string; lastName?: string; brokerage?: string },
  brokerage: string = SAMPLE_LISTING_BROKERAGE,
): string {
  switch (style) {
    case 'twosentence':
      return `Listing courtesy of ${brokerage}. Marketing on their behalf.`;
    case 'parenthetical':
      return `Listing courtesy of ${brokerage} (marketing on their behalf).`;
    case 'verbose':
      return `Marketing ${brokerage}'s listing on their behalf. Listing courtesy of ${brokerage}.`;
    case 'custom': {
      const text = custom.trim();
      if (!text) return '(write your custom text above)';
      const agent = `${profile.firstName ?? ''} ${profile.lastName ?? ''}`.trim() || 'Your Name';
      const agentBrokerage = (profile.brokerage ?? '').trim() || 'Your Brokerage';
      return text
        .replace(/\{agent_brokerage\}/gi, () => agentBrokerage)
        .replace(/\{agent\}/gi, () => agent)
        .replace(/\{brokerage\}/gi, () => brokerage);
    }
    default:
      return `Listing courtesy of ${brokerage} — marketing on their behalf.`;
  }
}

const BOOKING_HOSTS = ['cal.com', 'calendly.com'];

/** The complaint about a booking address, or null when it will do. An empty field is not judged. */
export function bookingUrlProblem(value: string): string | null {
  const text = value.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return "That doesn't look like a valid URL.";
  }
  const host = url.hostname.toLowerCase();
  if (!BOOKING_HOSTS.some((h) => host === h || host.endsWith(`.${h}`)))
    return 'Must be a Cal.com or Calendly URL.';
  if (url.pathname.split('/').filter((s) => s !== '').length < 2)
    return 'That looks like your Cal.com profile page. We need the event-type URL — usually ends in /listing-tour or similar.';
  return null;
}

export function webhookUrl(
  base: string,
  provider: 'calcom' | 'calendly',
  userId: string | null | undefined,
): string {
  const path = `${base.replace(/\/+$/, '')}/functions/v1/${provider === 'calcom' ? 'calcom-webhook' : 'calendly-webhook'}`;
  return userId ? `${path}?agent_id=${encodeURIComponent(userId)}` : path;
}

export const TEST_ORGANIZER_EMAIL = 'test-organizer@tressival.test';
export const TEST_BUYER_EMAIL = 'test-buyer@example.com';

export function testBooking(input: {
  now: number;
  userId: string;
  email: string | null | undefined;
  random?: () => number;
}) {
  const random = input.random ?? Math.random;
  const suffix = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join('');
  const hour = 3_600_000;
  return {
    triggerEvent: 'BOOKING_CREATED',
    payload: {
      bookingId: 999999,
      uid: `test:${input.now}:${suffix}`,
      title: 'Test booking from Settings',
      startTime: new Date(input.now + 24 * hour).toISOString(),
      endTime: new Date(input.now + 24.5 * hour).toISOString(),
      organizer: { name: 'Tressival Test', email: input.email || TEST_ORGANIZER_EMAIL },
      attendees: [{ name: 'Test Buyer', email: TEST_BUYER_EMAIL, phone: '+15555550100' }],
      metadata: { tq_agent_id: input.userId, tq_test: 'true' },
    },
  };
}

// --- Data tab -------------------------------------------------------------------------------------

const NEVER_EXPORTED = new Set<string>([STORED_KEYS.adminNtfyTopic, STORED_KEYS.session]);

export function exportSettings(storage: Storage = localStorage): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key || !key.startsWith('tq_') || NEVER_EXPORTED.has(key)) continue;
    const value = storage.getItem(key);
    if (value !== null) out[key] = value;
  }
  return out;
}

export type ImportOutcome = { ok: true; written: number } | { ok: false };

/**
 * Writes an exported settings file back. Only an object of "tq_" keys is taken, and nothing is written
 * unless the whole file reads, so a wrong file can neither clobber other keys nor leave half an import.
 */
export function importSettings(text: string, storage: Storage = localStorage): ImportOutcome {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false };
  }
  if (!isObject(parsed)) return { ok: false };
  const entries: [string, string][] = [];
  for (const [key, value] of Object.entries(parsed)) {
    if (!key.startsWith('tq_') || NEVER_EXPORTED.has(key)) continue;
    if (value === undefined) continue;
    entries.push([key, typeof value === 'string' ? value : JSON.stringify(value)]);
  }
  for (const [key, value] of entries) {
    try {
      storage.setItem(key, value);
    } catch {
      // Storage errors are ignored; the rest still goes in.
    }
  }
  return { ok: true, written: entries.length };
}

export const REPAIR_KEYS: readonly string[] = [
  STORE_NAMES.listingsCache,
  STORED_KEYS.liveListings,
  STORED_KEYS.eventBuffer,
  STORED_KEYS.lastPostingError,
  STORED_KEYS.lastJsError,
  STORED_KEYS.autoRenewedToday,
];

export function removeKeys(keys: readonly string[], storage: Storage = localStorage): void {
  for (const key of keys) {
    try {
      storage.removeItem(key);
    } catch {
      // Ignored: the next start reads what is left.
    }
  }
}

export function removeAllAppKeys(storage: Storage = localStorage): void {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key?.startsWith('tq_')) keys.push(key);
  }
  removeKeys(keys, storage);
}

export function countEntries(key: string, storage: Storage = localStorage): number {
  try {
    const raw = storage.getItem(key);
    const v: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(v) ? v.length : 0;
  } catch {
    return 0;
  }
}

// The campaign store keeps {state: {campaigns}, version}; the dialog only counts and empties it.
export function campaignCount(storage: Storage = localStorage): number {
  try {
    const raw = storage.getItem(STORE_NAMES.campaigns);
    const record = raw ? (JSON.parse(raw) as { state?: { campaigns?: unknown } }) : null;
    return Array.isArray(record?.state?.campaigns) ? record.state.campaigns.length : 0;
  } catch {
    return 0;
  }
}

/** Deletes every campaign: the stored record and the campaign store that runs them. */
export function clearCampaigns(storage: Storage = localStorage): void {
  clearStoredCampaigns(storage);
  // The store re-reads its record, so the runner stops and no later write brings them back.
  void useCampaignStore.persist.rehydrate();
}

function clearStoredCampaigns(storage: Storage): void {
  try {
    const raw = storage.getItem(STORE_NAMES.campaigns);
    const record = raw ? (JSON.parse(raw) as { state?: Record<string, unknown>; version?: number }) : null;
    const state = isObject(record?.state) ? record.state : {};
    storage.setItem(
      STORE_NAMES.campaigns,
      JSON.stringify({ state: { ...state, campaigns: [] }, version: record?.version ?? 0 }),
    );
  } catch {
    storage.removeItem(STORE_NAMES.campaigns);
  }
}

export function referralLink(site: string, userId: string | null | undefined): string {
  return userId ? `${site}/ref/${userId.slice(0, 8)}` : '';
}
