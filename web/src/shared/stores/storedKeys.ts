// The catalogue of the page's stored keys. Every key begins with "tq_".

export const STORED_KEYS = {
  session: 'tq_session',
  agentProfile: 'tq_agent_profile',
  settingsCompliance: 'tq_settings_compliance',
  settingsPosting: 'tq_settings_posting',
  settingsCampaigns: 'tq_settings_campaigns',
  settingsAutorenew: 'tq_settings_autorenew',
  settingsCrossBrokerageOverride: 'tq_settings_cross_brokerage_override',
  postingLock: 'tq_posting_lock',
  postedToday: 'tq_posted_today',
  autoRenewedToday: 'tq_auto_renewed_today',
  scheduledPosts: 'tq_scheduled_posts',
  postingHistory: 'tq_posting_history',
  lastPostingError: 'tq_last_posting_error',
  lastJsError: 'tq_last_js_error',
  eventBuffer: 'tq_event_buffer',
  liveListings: 'tq_live_listings',
  dismissedListings: 'tq_dismissed_listings',
  apptsLastSeen: 'tq_appts_last_seen',
  aiStyle: 'tq_ai_style',
  openhouseIncludeAddress: 'tq_openhouse_include_address',
  darkMode: 'tq_dark_mode',
  photosFolder: 'tq_photos_folder',
  mapFilters: 'tq_map_filters',
  platformInterest: 'tq_platform_interest',
  onboardingComplete: 'tq_onboarding_complete',
  whatsnewSeenVersion: 'tq_whatsnew_seen_version',
  termsAcceptedVersion: 'tq_terms_accepted_version',
  termsAcceptedByUser: 'tq_terms_accepted_by_user',
  tosPending: 'tq_tos_pending',
  updateBannerDismissedVersion: 'tq_update_banner_dismissed_version',
  aiBannerDismissed: 'tq_ai_banner_dismissed',
  campaignLegalAccepted: 'tq_campaign_legal_accepted',
  voiceModeNudgeDismissed: 'tq_voice_mode_nudge_dismissed',
  dmAlertsEnabled: 'tq_dm_alerts_enabled',
  dmAlertsBootstrapped: 'tq_dm_alerts_bootstrapped',
  dmLastSeenBuyers: 'tq_dm_last_seen_buyers',
  adminNtfyTopic: 'tq_admin_ntfy_topic',
} as const;

/** Names of the persisted stores ({state, version: 0} records). */
export const STORE_NAMES = {
  listingsCache: 'tq_listings_cache',
  campaigns: 'tq_campaigns',
  crossBrokeragePermissions: 'tq_cross_brokerage_permissions',
  ownBrokerageAttestation: 'tq_own_brokerage_attestation',
  leads: 'tq_leads_v1',
  openHouse: 'tq_open_house_v1',
  voiceExamples: 'tq_voice_examples',
  triagePrefs: 'tq_triage_prefs',
  tryItDemo: 'tq_try_it_demo',
} as const;

/** Session-storage keys and prefixes. */
export const SESSION_KEYS = {
  listingsTab: 'tq_listings_tab',
  selftestAutoOpenedPrefix: 'tq_boot_selftest_auto_opened_',
  browserOpenerSessionOpenedPrefix: 'tq_browser_opener_session_opened_',
} as const;

/** Web-storage keys that signing out removes; everything else stays with the machine. */
export const SIGN_OUT_KEYS: readonly string[] = [
  STORE_NAMES.listingsCache,
  STORED_KEYS.liveListings,
  STORED_KEYS.postingHistory,
  STORED_KEYS.scheduledPosts,
  STORED_KEYS.autoRenewedToday,
  STORED_KEYS.eventBuffer,
  STORED_KEYS.settingsPosting,
  STORED_KEYS.settingsCompliance,
  STORED_KEYS.settingsCampaigns,
  STORED_KEYS.settingsAutorenew,
  STORED_KEYS.campaignLegalAccepted,
  STORED_KEYS.onboardingComplete,
  STORED_KEYS.aiBannerDismissed,
  STORED_KEYS.darkMode,
  STORED_KEYS.photosFolder,
];

/** Page-wide DOM signals (window events; the payload is in `detail`). */
export const DOM_SIGNALS = {
  postingLockChanged: 'posting-lock-changed',
  agentProfileUpdated: 'agent-profile-updated',
  complianceUpdated: 'tq-compliance-updated',
  postingHistoryUpdated: 'posting-history-updated',
  liveListingsUpdated: 'live-listings-updated',
  listingsRetry: 'listings-retry',
  openSettings: 'open-settings',
  openSyncModal: 'open-sync-modal',
  openHouseQrModal: 'open-house-qr-modal',
  openSocialCardModal: 'open-social-card-modal',
  openOnboarding: 'tq-open-onboarding',
  openWhatsNew: 'tq-open-whats-new',
  openBrokerageAttestation: 'tq-open-brokerage-attestation',
  openImportModal: 'open-import-modal',
  checkForUpdates: 'tq:check-for-updates',
  updateCheckResult: 'tq:update-check-result',
  storageWarning: 'tq-storage-warning',
} as const;

export function dispatchSignal(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
