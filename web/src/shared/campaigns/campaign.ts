// The posting campaign record and its defaults.

export type CampaignStatus = 'draft' | 'active' | 'paused';
export type Cadence = 'daily' | 'weekdays' | 'custom';
export type FailureCategory = 'rateLimit' | 'fbPolicy' | 'auth' | 'network' | 'validation' | 'unknown';
export type DescriptionSource = 'ai' | 'manual' | 'template';
export type PoolFilter = 'any' | 'yes' | 'no';

export interface CampaignFilters {
  minBedrooms: number | null;
  minBathrooms: number | null;
  minPrice: number | null;
  maxPrice: number | null;
  minSqft: number | null;
  maxSqft: number | null;
  brokerages: string[];
  propertyTypes: string[];
  cities: string[];
  zipCodes: string[];
  pool: PoolFilter;
}

/** Both ends are minutes since local midnight; a start after the end runs across midnight. */
export interface CampaignWindow {
  startHour: number;
  endHour: number;
}

export interface CampaignPostingSettings {
  listingsPerSession: number;
  photosPerPost: number;
  timesPerListing: number;
  delayBetweenPosts: number;
  descriptionSource: DescriptionSource;
  customDescription?: string;
  aiSettings?: unknown;
  includeAddress: boolean;
}

export interface CampaignRun {
  id: string;
  startedAt: string;
  status: 'running' | 'completed' | 'failed';
  listingsPosted: number;
  listingsFailed: number;
  completedAt?: string;
  /** The posting history record of the batch, once the batch has started. */
  runRecordId?: string;
}

export interface PostingCampaign {
  id: string;
  name: string;
  status: CampaignStatus;
  pausedReason?: string;
  createdAt: string;
  updatedAt: string;
  filters: CampaignFilters;
  seedListingIds: string[];
  excludeListingIds: string[];
  window: CampaignWindow;
  cadence: Cadence;
  customDays?: number[];
  postingSettings: CampaignPostingSettings;
  cooldownDays?: number;
  lastPostedAt?: Record<string, string>;
  photoRoundTracking?: Record<string, number>;
  runs: CampaignRun[];
  lastRunAt?: string;
  nextRunAt?: string;
  totalPostsMade: number;
  consecutiveFailures?: number;
  lastFailureCategory?: FailureCategory;
  lastFailureAt?: string;
  brokerageAcknowledged?: boolean;
  legalAccepted?: boolean;
  legalAcceptedAt?: string;
}

export const DEFAULT_COOLDOWN_DAYS = 7;
export const MAX_STORED_RUNS = 20;
export const DEFAULT_WINDOW: CampaignWindow = { startHour: 1320, endHour: 420 };

export function defaultFilters(): CampaignFilters {
  return {
    minBedrooms: null,
    minBathrooms: null,
    minPrice: null,
    maxPrice: null,
    minSqft: null,
    maxSqft: null,
    brokerages: [],
    propertyTypes: [],
    cities: [],
    zipCodes: [],
    pool: 'any',
  };
}

export function postingDefaults(): CampaignPostingSettings {
  return {
    photosPerPost: 10,
    delayBetweenPosts: 7,
    listingsPerSession: 10,
    timesPerListing: 1,
    descriptionSource: 'ai',
    includeAddress: false,
  };
}
