// `ipc_api`: the one facade through which screens reach the program.
import type { ContractResult, LoginCredentials, PostingParams, SignupCredentials } from './contracts';
import { subscribeEvent } from './events';
import { contractInvoke, invoke_command } from './invoke';
import { runInLane, SIGN_IN_TIMEOUT_MS, type TaskTimeout } from './lanes';
import type { Unlisten } from './shell';

type Params = Record<string, unknown>;
type Listener<T = unknown> = (payload: T) => void;

/** The marketplace sync dialog's own limit, which replaces the fbRead lane's. */
export const SYNC_TIMEOUT_MS = 90_000;

export interface BackendConfigAnswer {
  supabaseUrl?: string;
  supabaseAnonKey?: string;
  backendUrl?: string;
  r2PublicUrl?: string;
}

export interface ExtensionStatus {
  connected: boolean;
  state?: string;
  port?: number | null;
  wsUrl?: string | null;
  httpUrl?: string | null;
}

/** One browser extension the agent allowed to connect to the bridge. */
export interface TrustedExtension {
  id: string;
  /** The version it reported when it last connected; null until it has. */
  version: string | null;
  allowedAt: string;
}

/** The bridge's extension list: with `configured` ids only they connect and `trusted` is not consulted. */
export interface TrustedExtensionsAnswer {
  configured: string[];
  trusted: TrustedExtension[];
}

export interface LaneOptions {
  timeoutMs?: TaskTimeout;
}

const SAFE_PROTOCOLS = new Set(['https:', 'http:', 'chrome:']);

function openExternal(url: string): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return Promise.reject(new Error('Invalid URL'));
  }
  if (!SAFE_PROTOCOLS.has(parsed.protocol)) {
    return Promise.reject(new Error(`Blocked unsafe URL protocol: ${parsed.protocol}`));
  }
  return invoke_command<void>('open-external', { url });
}

function openMailto(url: string): Promise<void> {
  if (!url.startsWith('mailto:')) {
    return Promise.reject(new Error(`openMailto received non-mailto URL: ${url.slice(0, 30)}`));
  }
  return invoke_command<void>('open-external', { url });
}

export const ipc_api = {
  getConfig: () => invoke_command<BackendConfigAnswer>('get-config'),
  getAppInfo: () =>
    invoke_command<{ name: string; version: string; platform: string; arch: string }>('get-app-info'),
  getExtensionPath: () => invoke_command<string>('get-extension-path'),

  login: (credentials: LoginCredentials): Promise<ContractResult<'login'>> =>
    runInLane('supabaseWrite', () => contractInvoke('login', { credentials }), SIGN_IN_TIMEOUT_MS),
  signup: (credentials: SignupCredentials): Promise<ContractResult<'signup'>> =>
    runInLane('supabaseWrite', () => contractInvoke('signup', { credentials }), SIGN_IN_TIMEOUT_MS),
  resetPassword: (params: { email: string }) =>
    runInLane('supabaseWrite', () => invoke_command('reset-password', { params })),
  verifyOtpAndReset: (params: { email: string; token: string; new_password: string }) =>
    runInLane('supabaseWrite', () => invoke_command('verify-otp-and-reset', { params })),
  refreshToken: (params: { refresh_token: string }): Promise<ContractResult<'refresh-token'>> =>
    runInLane('supabaseWrite', () => contractInvoke('refresh-token', { params })),

  fetchListings: (params: Params, options: LaneOptions = {}) =>
    runInLane(
      'supabaseRead',
      () => invoke_command<unknown[]>('fetch-listings', { params }),
      options.timeoutMs,
    ),
  fetchListingDetail: (params: Params) =>
    runInLane('supabaseRead', () => invoke_command('fetch-listing-detail', { params })),
  fetchFacebookListings: (params: Params, options: LaneOptions = {}) =>
    runInLane(
      'supabaseRead',
      () => invoke_command<unknown[]>('fetch-facebook-listings', { params }),
      options.timeoutMs,
    ),

  postOneListingViaExtension: (params: PostingParams) =>
    runInLane('fbPosting', () => contractInvoke('post-one-listing-via-extension', { params })),
  cancelPostingViaExtension: (reason?: string) => invoke_command('cancel-posting-via-extension', { reason }),
  getPhotoOffsetInfo: (params: Params) =>
    runInLane('supabaseRead', () =>
      invoke_command<{ photoOffset: number }>('get-photo-offset-info', { params }),
    ),
  syncViaExtension: (knownIds?: string[]) =>
    runInLane(
      'fbRead',
      () => contractInvoke('sync-via-extension', { knownIds: knownIds ?? [] }),
      SYNC_TIMEOUT_MS,
    ),
  getExtensionStatus: () => invoke_command<ExtensionStatus>('get-extension-status'),
  listTrustedExtensions: () => invoke_command<TrustedExtensionsAnswer>('list-trusted-extensions'),
  /** Takes the id off the list and closes its session; answers the list as it now is. */
  removeTrustedExtension: (id: string) =>
    invoke_command<TrustedExtensionsAnswer>('remove-trusted-extension', { id }),
  checkFbSession: () => contractInvoke('check-fb-session'),
  sendAuthToExtension: (authToken: string, userId: string) =>
    invoke_command('send-auth-to-extension', { authToken, userId }),
  deleteMarketplaceListing: (params: Params) => invoke_command('delete-marketplace-listing', { params }),
  deleteMarketplaceListings: (params: Params) => invoke_command('delete-marketplace-listings', { params }),
  updateFacebookPrice: (params: Params) => invoke_command('update-facebook-price', { params }),
  markFacebookSold: (params: Params) => invoke_command('mark-facebook-sold', { params }),
  renewFacebookListing: (params: Params) => invoke_command('renew-facebook-listing', { params }),

  generateAiCopyViaBackend: (params: {
    access_token: string;
    user_id: string;
    listing: unknown;
    tone?: string;
    ai_settings?: unknown;
  }) => runInLane('aiGen', () => contractInvoke('generate-ai-copy-via-backend', { params })),
  generateAiCopyLocalNative: (req: Params) =>
    runInLane('aiGen', () => invoke_command('generate-description-v2', { req })),
  getAiStatus: () => runInLane('sidecarIpc', () => invoke_command('get-ai-status')),
  setAiMode: (params: { mode: string }) =>
    runInLane('sidecarIpc', () => invoke_command('set-ai-mode', { params })),
  getSidecarHealth: () => runInLane('sidecarIpc', () => invoke_command('get-sidecar-health')),
  generateAiVariants: (params: { access_token: string; listing: unknown; count?: number }) =>
    runInLane('aiGen', () => contractInvoke('generate-ai-variants', { params })),
  generateNeighborhoodInfo: (params: Params) =>
    runInLane('aiGen', () => invoke_command('generate-neighborhood-info', { params })),
  generateBuyerAgreement: (params: Params) =>
    runInLane('aiGen', () => invoke_command('generate-buyer-agreement', { params })),
  generateOpenHouseVariantsV2: (req: Params) =>
    runInLane('aiGen', () => invoke_command('generate-open-house-variants-v2', { req })),
  // The download lasts as long as it takes; no lane limit applies.
  downloadAiModel: () => runInLane('sidecarIpc', () => invoke_command('download-ai-model'), null),

  importCsv: (params: Params) => invoke_command('import-csv', { params }),
  importCsvFolder: (params: Params) => invoke_command('import-csv-folder', { params }),
  createCampaign: (params: Params) =>
    runInLane('supabaseWrite', () => invoke_command('create-campaign', { params })),
  generateCampaignCopy: (params: Params) => invoke_command('generate-campaign-copy', { params }),
  selectPhotosFolder: () => invoke_command<string | null>('select-photos-folder'),
  selectVideoFile: () => invoke_command<string | null>('select-video-file'),
  extensionOpenUrl: (url: string) => invoke_command<void>('extension-open-url', { url }),
  openMacosSecuritySettings: () => invoke_command('open-macos-security-settings'),
  openExternal,
  openMailto,
  installUpdate: () => invoke_command('install-update'),
  // Called under its registered name.
  relaunchApp: () => invoke_command<void>('relaunch_app'),

  fetchConversations: () => runInLane('supabaseRead', () => invoke_command('fetch-conversations')),
  fetchThread: (threadId: string) =>
    runInLane('supabaseRead', () => invoke_command('fetch-thread', { threadId })),
  generateReply: (params: Params) => invoke_command('generate-reply', { params }),
  matchConversations: (params: Params) =>
    runInLane('supabaseRead', () => invoke_command('match-conversations', { params })),

  getFeatureRequests: (params: Params) =>
    runInLane('supabaseRead', () => invoke_command('get-feature-requests', { params })),
  submitFeatureRequest: (params: Params) =>
    runInLane('supabaseWrite', () => invoke_command('submit-feature-request', { params })),
  voteFeatureRequest: (params: Params) =>
    runInLane('supabaseWrite', () => invoke_command('vote-feature-request', { params })),
  submitFeedback: (params: Params) =>
    runInLane('supabaseWrite', () => invoke_command('submit-feedback', { params })),
  getReferralInfo: (params: Params) =>
    runInLane('supabaseRead', () => invoke_command('get-referral-info', { params })),
  getPipelineStats: (params: Params) =>
    runInLane('supabaseRead', () => invoke_command('get-pipeline-stats', { params })),

  writePermissionsCsv: (content: string) => invoke_command<void>('write-permissions-csv', { content }),
  readPermissionsCsv: () => invoke_command<string>('read-permissions-csv'),
  writeEvidenceFile: (filename: string, content: string) =>
    invoke_command<void>('write-evidence-file', { filename, content }),
  readEvidenceFile: (filename: string) => invoke_command<string>('read-evidence-file', { filename }),
  getPermissionsDir: () => invoke_command<string>('get-permissions-dir'),
  // Called under its registered name.
  lookupListingAgentContacts: (queries: { normalized_name: string; normalized_brokerage: string }[]) =>
    invoke_command<unknown[]>('lookup_listing_agent_contacts', { queries }),

  onPostProgress: (cb: Listener): Promise<Unlisten> => subscribeEvent('post-progress', cb),
  onCheckScheduledPosts: (cb: Listener): Promise<Unlisten> => subscribeEvent('check-scheduled-posts', cb),
  onSyncProgress: (cb: Listener): Promise<Unlisten> => subscribeEvent('sync-progress', cb),
  onAiDownloadProgress: (cb: Listener): Promise<Unlisten> => subscribeEvent('ai-download-progress', cb),
  onImportProgress: (cb: Listener): Promise<Unlisten> => subscribeEvent('import-progress', cb),
  onCampaignProgress: (cb: Listener): Promise<Unlisten> => subscribeEvent('campaign-progress', cb),
  onOpenListingFromExtension: (cb: Listener): Promise<Unlisten> =>
    subscribeEvent('open-listing-from-extension', cb),
  onMessageThreadContext: (cb: Listener): Promise<Unlisten> => subscribeEvent('message-thread-context', cb),
  onBridgeState: (cb: Listener): Promise<Unlisten> => subscribeEvent('bridge-state', cb),
  onExtensionRequestAuth: (cb: Listener): Promise<Unlisten> => subscribeEvent('extension-request-auth', cb),
  onToggleDarkMode: (cb: Listener): Promise<Unlisten> => subscribeEvent('toggle-dark-mode', cb),
  onReloadPage: (cb: Listener): Promise<Unlisten> => subscribeEvent('reload-page', cb),
  onOpenHouseVariant: (cb: Listener): Promise<Unlisten> => subscribeEvent('open-house-variant', cb),
};

export type IpcApi = typeof ipc_api;
