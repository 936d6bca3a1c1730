// The open houses last loaded and the wizard's draft, kept across restarts.
import { createPersistedStore, persistedRecordStorage } from '../../shared/stores/persistedStore';
import { STORE_NAMES } from '../../shared/stores/storedKeys';
import type { EventSession } from './openHouseText';

export interface OpenHouseRecord {
  id: string;
  listing_id?: string | null;
  listing_address?: string | null;
  event_start?: string | null;
  event_end?: string | null;
  sessions?: EventSession[] | null;
  status?: string;
  posts_published?: number | null;
  bookings_count?: number | null;
  [key: string]: unknown;
}

export interface DraftCampaign {
  listing_id?: string | null;
  listing_address?: string | null;
  listing_city?: string | null;
  listing_state?: string | null;
  listing_zip?: string | null;
  listing_price?: number | null;
  sessions?: EventSession[];
  event_start?: string | null;
  event_end?: string | null;
  event_label?: string | null;
  campaign_start?: string | null;
  campaign_end?: string | null;
}

export interface CaptionVariant {
  id: string;
  seq: number;
  angle_id: string;
  angle_label: string;
  caption_title: string;
  caption_body: string;
  banner_text?: string | null;
  scheduled_for: string;
  status: 'queued';
  scans_count: number;
  bookings_count: number;
  _discarded?: boolean;
}

export interface OpenHouseDraft {
  campaign: DraftCampaign;
  variants: CaptionVariant[];
  step: number;
}

export interface OpenHouseState {
  campaigns: OpenHouseRecord[];
  draft: OpenHouseDraft;
  setCampaigns: (rows: OpenHouseRecord[]) => void;
  upsertCampaign: (row: OpenHouseRecord) => void;
  removeCampaign: (id: string) => void;
  setDraft: (changes: Partial<OpenHouseDraft>) => void;
  patchDraftCampaign: (changes: Partial<DraftCampaign>) => void;
  setVariants: (variants: CaptionVariant[]) => void;
  upsertVariant: (variant: CaptionVariant) => void;
  discardVariant: (id: string) => void;
  setWizardStep: (step: number) => void;
  clearDraft: () => void;
}

export const emptyDraft = (): OpenHouseDraft => ({ campaign: {}, variants: [], step: 0 });

type Kept = Pick<OpenHouseState, 'campaigns' | 'draft'>;

export const useOpenHouseStore = createPersistedStore<OpenHouseState, Kept>(
  STORE_NAMES.openHouse,
  (set) => ({
    campaigns: [],
    draft: emptyDraft(),
    setCampaigns: (campaigns) => set({ campaigns }),
    upsertCampaign: (row) =>
      set((s) =>
        s.campaigns.some((c) => c.id === row.id)
          ? { campaigns: s.campaigns.map((c) => (c.id === row.id ? { ...c, ...row } : c)) }
          : { campaigns: [row, ...s.campaigns] },
      ),
    removeCampaign: (id) => set((s) => ({ campaigns: s.campaigns.filter((c) => c.id !== id) })),
    setDraft: (changes) => set((s) => ({ draft: { ...s.draft, ...changes } })),
    patchDraftCampaign: (changes) =>
      set((s) => ({ draft: { ...s.draft, campaign: { ...s.draft.campaign, ...changes } } })),
    setVariants: (variants) => set((s) => ({ draft: { ...s.draft, variants } })),
    upsertVariant: (variant) =>
      set((s) => {
        const known = s.draft.variants.some((v) => v.id === variant.id);
        const variants = known
          ? s.draft.variants.map((v) => (v.id === variant.id ? variant : v))
          : [...s.draft.variants, variant];
        return { draft: { ...s.draft, variants } };
      }),
    discardVariant: (id) =>
      set((s) => ({
        draft: {
          ...s.draft,
          variants: s.draft.variants.map((v) => (v.id === id ? { ...v, _discarded: !v._discarded } : v)),
        },
      })),
    setWizardStep: (step) => set((s) => ({ draft: { ...s.draft, step } })),
    clearDraft: () => set({ draft: emptyDraft() }),
  }),
  (s) => ({ campaigns: s.campaigns, draft: s.draft }),
  persistedRecordStorage(() =>
    console.warn('[OpenHouseStore] localStorage quota exceeded, skipping persist'),
  ),
);

export const keptVariants = (variants: readonly CaptionVariant[]) => variants.filter((v) => !v._discarded);

export function draftHasContent(draft: OpenHouseDraft): boolean {
  return (
    Boolean(draft.campaign.listing_id) ||
    (draft.campaign.sessions?.length ?? 0) > 0 ||
    keptVariants(draft.variants).length > 0
  );
}
