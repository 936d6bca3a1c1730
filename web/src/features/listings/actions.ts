// What the Listings page's buttons do: deletes, renewals and local removal. React-free so that the
// rules can be driven with fakes.
import type { SelfTestResult } from '../../shared/health/selfTest';
import { errorText } from '../../shared/lib/errors';
import type { ListingRecord } from '../../shared/listings/types';
import { OutboxDeadLetterError, type RecordedRunner } from '../../shared/outbox/recorded';
import type { ListingsState } from '../../shared/stores/listingsStore';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import type { ToastType } from '../../shared/ui/Toast';
import { runBulkDelete, type DeleteTarget } from './bulkDelete';
import { hasRealMarketplaceId, listingKey, marketplaceId } from './filters';

export interface ActionSession {
  userId: string;
  accessToken: string;
}

export interface ListingActionsDeps {
  store: () => ListingsState;
  storage: () => Storage;
  session: () => ActionSession | null;
  confirm: (message: string, title: string) => Promise<boolean>;
  toast: (message: string, type: ToastType) => void;
  runRecorded: RecordedRunner;
  deleteMarketplaceListings: (params: Record<string, unknown>) => Promise<unknown>;
  renewFacebookListing: (params: Record<string, unknown>) => Promise<unknown>;
  selfTest: (session: ActionSession) => Promise<SelfTestResult>;
  log: (
    action: string,
    category?: string,
    entityId?: string | null,
    metadata?: Record<string, unknown>,
  ) => void;
  capture: (scope: string, error: unknown, context?: Record<string, unknown>) => void;
  setDeleting: (ids: readonly string[], busy: boolean) => void;
  setRenewing: (id: string, busy: boolean) => void;
  now?: () => Date;
}

function readIdList(storage: Storage, key: string): unknown[] {
  const raw = storage.getItem(key);
  if (raw === null) return [];
  const parsed: unknown = JSON.parse(raw);
  return Array.isArray(parsed) ? parsed : [];
}

function answerError(value: unknown): string {
  return typeof value === 'string' ? value : 'Unknown error';
}

function causeText(error: OutboxDeadLetterError): string {
  return errorText(error.cause);
}

export function createListingActions(deps: ListingActionsDeps) {
  const removeLocally = (id: string): void => {
    deps.store().removeListing(id);
    try {
      const storage = deps.storage();
      const live = readIdList(storage, STORED_KEYS.liveListings);
      storage.setItem(
        STORED_KEYS.liveListings,
        JSON.stringify(
          live.filter((r) => !(r && typeof r === 'object' && listingKey(r as ListingRecord) === id)),
        ),
      );
    } catch {
      // Storage errors leave the stored copy; the store no longer shows it.
    }
    try {
      const storage = deps.storage();
      const dismissed = readIdList(storage, STORED_KEYS.dismissedListings);
      if (!dismissed.includes(id))
        storage.setItem(STORED_KEYS.dismissedListings, JSON.stringify([...dismissed, id]));
    } catch {
      // As above.
    }
  };

  async function deleteListing(listing: ListingRecord): Promise<void> {
    const session = deps.session();
    if (!session) return;
    const id = listingKey(listing);
    const address = String(listing.address ?? '');
    if (!hasRealMarketplaceId(listing)) {
      if (await deps.confirm(`No Facebook ID found for "${address}". Remove from app?`, 'Remove Listing'))
        removeLocally(id);
      return;
    }
    if (!(await deps.confirm(`Delete "${address}" from Facebook Marketplace and the app?`, 'Delete Listing')))
      return;
    const fbId = marketplaceId(listing);
    deps.setDeleting([id], true);
    try {
      const answer = (await deps.runRecorded(
        'fb.delete_listing',
        { listing_id: fbId, mls_id: listing.mls_id, address: listing.address },
        () =>
          deps.deleteMarketplaceListings({
            access_token: session.accessToken,
            user_id: session.userId,
            listing_ids: [fbId],
          }),
      )) as Record<string, unknown> | null;
      const a = answer && typeof answer === 'object' ? answer : {};
      const first = Array.isArray(a.results)
        ? (a.results[0] as Record<string, unknown> | undefined)
        : undefined;
      let question: [string, string] | null = null;
      if (a.success === false)
        question = [
          `Facebook delete failed: ${answerError(a.error)}. Remove from app anyway?`,
          'Delete Failed',
        ];
      else if (first && typeof first === 'object' && first.success === false)
        question = [
          `Facebook delete failed: ${answerError(first.error)}. Remove from app anyway?`,
          'Delete Failed',
        ];
      else if ((typeof a.deletedCount === 'number' ? a.deletedCount : 0) === 0)
        question = ['Could not confirm Facebook deletion. Remove from app anyway?', 'Delete Unconfirmed'];
      if (question) {
        if (await deps.confirm(question[0], question[1])) removeLocally(id);
      } else {
        removeLocally(id);
        deps.log('listing.deleted', 'listing', String(listing.mls_id ?? listing.id ?? ''), {
          address: listing.address,
          had_fb_id: true,
        });
      }
    } catch (error) {
      console.error('[DELETE]', error);
      const message =
        error instanceof OutboxDeadLetterError
          ? `Facebook delete couldn't complete after 5 retries: ${causeText(error)}. The retry is logged in Settings → Failed Work. Remove from app anyway?`
          : `Delete error: ${errorText(error)}. The delete will keep retrying in the background. Remove from app anyway?`;
      const title = error instanceof OutboxDeadLetterError ? "Delete Couldn't Complete" : 'Delete Error';
      if (await deps.confirm(message, title)) removeLocally(id);
    } finally {
      deps.setDeleting([id], false);
    }
  }

  async function renewListing(listing: ListingRecord): Promise<void> {
    const session = deps.session();
    if (!session) return;
    const id = listingKey(listing);
    const fbId = marketplaceId(listing);
    deps.setRenewing(id, true);
    try {
      const answer = (await deps.runRecorded(
        'fb.renew_listing',
        { listing_id: fbId, mls_id: listing.mls_id, address: listing.address },
        () =>
          deps.renewFacebookListing({
            access_token: session.accessToken,
            user_id: session.userId,
            listing_id: fbId,
          }),
      )) as Record<string, unknown> | null;
      if (answer && typeof answer === 'object' && answer.success === false) {
        deps.toast(`Renew failed: ${answerError(answer.error)}`, 'error');
        return;
      }
      const postedAt = (deps.now?.() ?? new Date()).toISOString();
      const store = deps.store();
      store.setLiveListings(
        store.liveListings.map((l) => (listingKey(l) === id ? { ...l, posted_at: postedAt } : l)),
      );
      try {
        const storage = deps.storage();
        const live = readIdList(storage, STORED_KEYS.liveListings);
        storage.setItem(
          STORED_KEYS.liveListings,
          JSON.stringify(
            live.map((r) =>
              r && typeof r === 'object' && listingKey(r as ListingRecord) === id
                ? { ...r, posted_at: postedAt }
                : r,
            ),
          ),
        );
      } catch {
        // The store already shows the new date.
      }
    } catch (error) {
      console.error('[RENEW]', error);
      if (error instanceof OutboxDeadLetterError)
        deps.toast(
          `Renew couldn't complete after 5 retries: ${causeText(error)}. Open Settings → Failed Work to retry.`,
          'error',
        );
      else
        deps.toast(
          `Renew error: ${errorText(error)}. The renew will keep retrying in the background.`,
          'warning',
        );
    } finally {
      deps.setRenewing(id, false);
    }
  }

  /** Deletes the selection; `clearSelection` is called wherever the selection ends. */
  async function deleteSelected(selected: readonly string[], clearSelection: () => void): Promise<void> {
    if (selected.length === 0) return;
    const session = deps.session();
    if (!session) {
      deps.toast('You need to be signed in to delete listings.', 'warning');
      return;
    }
    const store = deps.store();
    const byId = new Map<string, ListingRecord>();
    for (const l of [...store.mlsListings, ...store.liveListings])
      if (!byId.has(listingKey(l))) byId.set(listingKey(l), l);
    const targets: DeleteTarget[] = [];
    const appOnly: string[] = [];
    for (const id of selected) {
      const listing = byId.get(id);
      if (listing && hasRealMarketplaceId(listing))
        targets.push({
          appId: id,
          fbId: marketplaceId(listing),
          mls_id: listing.mls_id,
          address: listing.address,
        });
      else appOnly.push(id);
    }
    if (targets.length === 0 && appOnly.length > 0) {
      if (
        await deps.confirm(
          `${appOnly.length} listing(s) have no Facebook ID. Remove from app?`,
          'Remove Listings',
        )
      ) {
        for (const id of appOnly) removeLocally(id);
        clearSelection();
      }
      return;
    }
    const asked = `Delete ${selected.length} selected listing(s)? (${targets.length} from Facebook, ${appOnly.length} app-only)`;
    if (!(await deps.confirm(asked, 'Delete Listings'))) return;
    for (const id of appOnly) removeLocally(id);
    if (targets.length === 0) {
      clearSelection();
      return;
    }

    try {
      const result = await deps.selfTest(session);
      if (!result.ok && result.firstFailure) {
        const f = result.firstFailure;
        const text = `${f.fixCode || 'PREFLIGHT_FAIL'}: ${f.message || "A subsystem isn't responding."}`;
        deps.capture('bulk_delete.preflight_failed', text, {
          fix_code: f.fixCode,
          step: f.id,
          count: targets.length,
        });
        deps.toast(text, 'warning');
        clearSelection();
        return;
      }
      if (result.ok)
        deps.log('bulk_delete.preflight_passed', undefined, null, {
          total_ms: result.totalMs,
          count: targets.length,
        });
    } catch (error) {
      console.warn('[bulk-delete] Pre-flight crashed (continuing anyway):', error);
      deps.capture('bulk_delete.preflight_crashed', error);
    }

    deps.setDeleting(selected, true);
    const stillLive = new Set<string>();
    for (const row of deps.store().liveListings) {
      const fb = row.facebook_id;
      if (typeof fb === 'string' && fb) stillLive.add(fb);
      else if (typeof fb === 'number') stillLive.add(String(fb));
      const id = listingKey(row);
      if (!id.startsWith('fb-') && /^\d+$/.test(id)) stillLive.add(id);
    }
    try {
      const summary = await runBulkDelete(
        {
          accessToken: session.accessToken,
          userId: session.userId,
          targets,
          isStillOnFb: (fbId) => stillLive.has(fbId),
          onProgress: ({ latest }) => {
            if (latest.outcome === 'succeeded' || latest.outcome === 'skipped') {
              deps.setDeleting([latest.target.appId], false);
              removeLocally(latest.target.appId);
            }
          },
        },
        deps,
      );
      const done = summary.succeeded + summary.skipped;
      if (done === 0 && summary.failed > 0) {
        const tail = summary.anyDeadLetter
          ? ' Failed deletes are logged in Settings → Failed Work.'
          : ' Failed deletes will keep retrying in the background.';
        if (
          await deps.confirm(
            `Bulk delete failed for ${summary.failed} listing(s).${tail} Remove from app anyway?`,
            'Delete Failed',
          )
        ) {
          for (const r of summary.results) if (r.outcome === 'failed') removeLocally(r.target.appId);
        }
        clearSelection();
        return;
      }
      if (summary.failed > 0) {
        const tail = summary.anyDeadLetter
          ? ' See Settings → Failed Work to retry.'
          : ' Retrying in the background.';
        deps.toast(`Deleted ${done} listing(s), ${summary.failed} failed.${tail}`, 'warning');
      } else deps.toast(`Successfully deleted ${done} listing(s).`, 'success');
      deps.log('listing.deleted', 'listing', null, {
        count: summary.succeeded,
        failed: summary.failed,
        skipped: summary.skipped,
        dead_letter: summary.anyDeadLetter,
        bulk: true,
      });
      clearSelection();
    } catch (error) {
      console.error('[BULK DELETE] orchestrator error:', error);
      deps.capture('bulk_delete.orchestrator_threw', error, { count: targets.length });
      if (
        await deps.confirm(`Bulk delete error: ${errorText(error)}. Remove from app anyway?`, 'Delete Error')
      ) {
        for (const t of targets) removeLocally(t.appId);
      }
    } finally {
      deps.setDeleting(selected, false);
    }
  }

  return { removeLocally, deleteListing, renewListing, deleteSelected };
}

export type ListingActions = ReturnType<typeof createListingActions>;
