// What a run does after its checks: AI descriptions, the post list, the QR card's short codes and
// the batch handed to the posting engine.
import { productSiteUrl } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { withTimeout } from '../../shared/ipc/lanes';
import { idOf, type ListingRecord } from '../../shared/listings/types';
import { randomUuid } from '../../shared/lib/uuid';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { runPostingBatch, type PostingBatch, type PostingOutcome } from '../../shared/posting/engine';
import { createShortCodes } from '../../shared/backend/shortCodes';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { buildPostList, voiceFromStyle, type PostingOptions } from './postingOptions';

export const AI_COPY_TIMEOUT_MS = 90_000;
export const AI_COPY_TIMEOUT_TEXT = 'AI copy generation timed out';
export const PLATFORM_UNAVAILABLE = "This platform isn't available yet.";

export interface RunInput {
  userId: string;
  accessToken: string;
  ensureFreshToken: () => Promise<string | null>;
  selected: ListingRecord[];
  options: PostingOptions;
  platform: string;
  /** Called as each step before the batch moves on: the page's watchdog counts it as progress. */
  onStep?: () => void;
  /** False once the page has given the run up; nothing is posted after that. */
  stillWanted?: () => boolean;
}

export const RUN_GIVEN_UP = 'The posting run was stopped before it started posting.';

/** Logs a posting event; the event log never stops the page or a run. */
export function log(action: string, category: string, metadata: Record<string, unknown>): void {
  try {
    eventLogger.log(action, category, null, metadata);
  } catch {
    // Ignored on purpose.
  }
}

/** Reports a posting failure; reporting never stops the page or a run. */
export function report(scope: string, error: unknown, context: Record<string, unknown>): void {
  try {
    eventLogger.captureError(scope, error, context);
  } catch {
    // Ignored on purpose.
  }
}

function asObject(v: unknown): Record<string, unknown> | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** Writes each listing's description on the device; a listing whose copy fails keeps its own text. */
export async function writeAiDescriptions(
  listings: ListingRecord[],
  accessToken: string,
  onStep: () => void = () => {},
): Promise<ListingRecord[]> {
  try {
    const voice = voiceFromStyle(readJson<unknown>(STORED_KEYS.aiStyle, null));
    const out: ListingRecord[] = [];
    for (const original of listings) {
      onStep();
      const id = idOf(original);
      let listing = original;
      try {
        try {
          const detail = asObject(
            await ipc_api.fetchListingDetail({ access_token: accessToken, listing_id: id }),
          );
          if (detail) {
            listing = {
              ...listing,
              ...(detail.description !== undefined ? { description: detail.description } : {}),
              ...(detail.features_summary !== undefined ? { features_summary: detail.features_summary } : {}),
            };
          }
        } catch {
          // The detail only enriches the prompt.
        }
        const answer = asObject(
          await withTimeout(
            ipc_api.generateAiCopyLocalNative({ listing, voice }),
            AI_COPY_TIMEOUT_MS,
            AI_COPY_TIMEOUT_TEXT,
          ),
        );
        const text = typeof answer?.text === 'string' ? answer.text.trim() : '';
        out.push(text !== '' ? { ...original, description: text } : original);
      } catch (error) {
        console.warn(`[posting] AI copy gen failed for ${id}; using remarks`, error);
        report('posting.ai_copy_gen_failed', error, { listing_id: id });
        out.push(original);
      }
    }
    onStep();
    return out;
  } catch (error) {
    console.warn('[posting] AI copy generation step crashed (continuing):', error);
    return listings;
  }
}

async function qrCardFields(
  posts: ListingRecord[],
  userId: string,
  accessToken: string,
): Promise<Pick<PostingBatch, 'agent_card_profile' | 'short_code_map'>> {
  const fields: Pick<PostingBatch, 'agent_card_profile' | 'short_code_map'> = { short_code_map: {} };
  try {
    const profile = readAgentProfile();
    const name = profile.displayName || profile.firstName;
    if (name && profile.brokerage)
      fields.agent_card_profile = { fullName: name, brokerage: profile.brokerage };
    const config = await ipc_api.getConfig();
    const anonKey = config?.supabaseAnonKey;
    if (anonKey) {
      const codes = await createShortCodes(
        posts,
        userId,
        profile.bookingUrl || productSiteUrl,
        accessToken,
        anonKey,
      );
      if (!codes.ok) log('qr_card.insert_failed', 'posting', { listing_count: posts.length });
      fields.short_code_map = codes.byKey;
    }
  } catch (error) {
    console.warn('[QR Card] Short code generation failed:', error);
    fields.short_code_map = {};
  }
  return fields;
}

/** Steps after the pre-flight; throws for the page to show when the batch cannot be handed over. */
export async function submitRun(input: RunInput): Promise<PostingOutcome> {
  const { options, selected } = input;
  let listings = selected;
  const step = input.onStep ?? (() => {});
  if (options.descriptionSource === 'ai')
    listings = await writeAiDescriptions(listings, input.accessToken, step);

  const posts = buildPostList(listings, options.timesPerListing, options.photosPerPost);
  log('post.started', 'listing', {
    posting_session_id: randomUuid(),
    listing_count: selected.length,
    times_per_listing: options.timesPerListing,
    total_posts: posts.length,
    is_repost: selected.some((l) => l._isRepost === true),
    photo_count: options.photosPerPost,
    description_source: options.descriptionSource,
  });

  const aiStyle = asObject(readJson<unknown>(STORED_KEYS.aiStyle, null));
  const compliance = asObject(readJson<unknown>(STORED_KEYS.settingsCompliance, null)) ?? {};
  let token = input.accessToken;
  try {
    token = (await input.ensureFreshToken()) || input.accessToken;
  } catch {
    // The current token is tried as it is.
  }
  const qr = compliance.qrCardEnabled === true ? await qrCardFields(posts, input.userId, token) : {};

  const source = options.descriptionSource;
  const batch: PostingBatch = {
    access_token: token,
    user_id: input.userId,
    listings: posts,
    ...(source === 'manual' ? { custom_description: options.customDescription } : {}),
    ...(source === 'template' ? { description_template: options.customDescription } : {}),
    ...(aiStyle ? { ai_settings: aiStyle } : source === 'ai' ? { ai_settings: {} } : {}),
    delay_between_posts: options.delayBetweenPosts * 60,
    max_photos: options.photosPerPost,
    ...(options.customFooter.trim() !== '' ? { custom_footer: options.customFooter } : {}),
    ...(options.agentVideoPath.trim() !== '' ? { agent_video_path: options.agentVideoPath } : {}),
    compliance_settings: compliance,
    call_to_action: options.callToAction,
    retry_count: options.retryCount,
    field_visibility: options.fieldVisibility,
    include_agent: options.includeAgent,
    include_brokerage: options.includeBrokerage,
    include_mls: options.includeMls,
    include_address: options.includeAddress,
    manual_assist: options.manualAssist,
    qr_card_enabled: compliance.qrCardEnabled === true,
    ...qr,
  };
  // A manual run is not recorded in the outbox (kind fb.post_listing): it is watched live.
  if (input.platform !== 'facebook') throw new Error(PLATFORM_UNAVAILABLE);
  if (input.stillWanted && !input.stillWanted()) throw new Error(RUN_GIVEN_UP);
  return runPostingBatch(batch);
}
