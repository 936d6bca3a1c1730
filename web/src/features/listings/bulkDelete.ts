// Deletes marketplace posts strictly one after another, each under its own outbox row.
import { OutboxDeadLetterError, type RecordedRunner } from '../../shared/outbox/recorded';
import { errorText } from '../../shared/lib/errors';

export interface DeleteTarget {
  appId: string;
  fbId: string;
  mls_id?: unknown;
  address?: unknown;
}

export type TargetOutcome = 'succeeded' | 'failed' | 'skipped';

export interface TargetResult {
  target: DeleteTarget;
  outcome: TargetOutcome;
  reason?: string;
  deadLetter?: boolean;
}

export interface BulkProgress {
  total: number;
  completed: number;
  latest: TargetResult;
}

export interface BulkDeleteSummary {
  succeeded: number;
  failed: number;
  skipped: number;
  anyDeadLetter: boolean;
  results: TargetResult[];
}

export interface BulkDeleteArgs {
  accessToken: string;
  userId: string;
  targets: readonly DeleteTarget[];
  isStillOnFb?: (fbId: string) => boolean;
  onProgress?: (progress: BulkProgress) => void;
}

export interface BulkDeleteDeps {
  runRecorded: RecordedRunner;
  deleteMarketplaceListings: (params: Record<string, unknown>) => Promise<unknown>;
}

export const NOT_IN_LIVE_CACHE = 'Listing no longer in local live-listings cache (likely already removed).';

/** The failure text of one delete answer, or null when it counts as deleted. */
export function judgeDeleteAnswer(answer: unknown, fbId: string): string | null {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer))
    return 'Empty response from Facebook delete.';
  const a = answer as Record<string, unknown>;
  if (a.success === false)
    return typeof a.error === 'string' && a.error ? a.error : 'Facebook delete failed.';
  if (Array.isArray(a.results) && a.results.length > 0) {
    const entry =
      a.results.find(
        (r) => r && typeof r === 'object' && (r as { facebookPostId?: unknown }).facebookPostId === fbId,
      ) ?? a.results[0];
    if (entry && typeof entry === 'object') {
      const e = entry as Record<string, unknown>;
      if (e.success === false)
        return typeof e.error === 'string' && e.error
          ? e.error
          : 'Facebook delete returned success=false for this listing.';
      return null;
    }
  }
  const count = typeof a.deletedCount === 'number' ? a.deletedCount : 0;
  return count > 0 ? null : "Facebook delete couldn't be confirmed (deletedCount=0).";
}

export async function runBulkDelete(args: BulkDeleteArgs, deps: BulkDeleteDeps): Promise<BulkDeleteSummary> {
  const summary: BulkDeleteSummary = {
    succeeded: 0,
    failed: 0,
    skipped: 0,
    anyDeadLetter: false,
    results: [],
  };
  const total = args.targets.length;
  for (const target of args.targets) {
    const result = await deleteOne(target, args, deps);
    summary.results.push(result);
    summary[result.outcome] += 1;
    if (result.deadLetter) summary.anyDeadLetter = true;
    try {
      args.onProgress?.({ total, completed: summary.results.length, latest: result });
    } catch (error) {
      console.warn('[bulk-delete] onProgress callback threw:', error);
    }
  }
  return summary;
}

async function deleteOne(
  target: DeleteTarget,
  args: BulkDeleteArgs,
  deps: BulkDeleteDeps,
): Promise<TargetResult> {
  if (args.isStillOnFb) {
    let still: boolean;
    try {
      still = args.isStillOnFb(target.fbId);
    } catch (error) {
      return { target, outcome: 'failed', reason: errorText(error), deadLetter: false };
    }
    if (!still) return { target, outcome: 'skipped', reason: NOT_IN_LIVE_CACHE };
  }
  try {
    const answer = await deps.runRecorded(
      'fb.delete_listing',
      { listing_id: target.fbId, mls_id: target.mls_id, address: target.address },
      () =>
        deps.deleteMarketplaceListings({
          access_token: args.accessToken,
          user_id: args.userId,
          listing_ids: [target.fbId],
        }),
    );
    const failure = judgeDeleteAnswer(answer, target.fbId);
    if (failure === null) return { target, outcome: 'succeeded' };
    return {
      target,
      outcome: 'failed',
      reason: failure || 'Facebook delete returned an unconfirmed result.',
    };
  } catch (error) {
    return {
      target,
      outcome: 'failed',
      reason: errorText(error),
      deadLetter: error instanceof OutboxDeadLetterError,
    };
  }
}
