import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { SelfTestResult } from '../../shared/health/selfTest';
import { OutboxDeadLetterError, type RecordedRunner } from '../../shared/outbox/recorded';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { createListingActions, type ListingActionsDeps } from './actions';
import { judgeDeleteAnswer, runBulkDelete } from './bulkDelete';

const SESSION = { userId: 'user-1', accessToken: 'token-1' };

const live = [
  { id: 'fb-101', facebook_id: '101', address: '1 First St', mls_id: 'M1', posted_at: '2026-01-01' },
  { id: 'fb-102', facebook_id: '102', address: '2 Second St' },
  { id: 'local-1', facebook_id: 'pending-x', address: '3 Third St' },
];

function setup(over: Partial<ListingActionsDeps> & { answers?: boolean[] } = {}) {
  const confirms: [string, string][] = [];
  const toasts: [string, string][] = [];
  const logged: [string, Record<string, unknown> | undefined][] = [];
  const captured: string[] = [];
  const recorded: [string, Record<string, unknown>][] = [];
  const answers = [...(over.answers ?? [])];
  const runRecorded: RecordedRunner = (kind, payload, run) => {
    recorded.push([kind, payload]);
    return run('row-id');
  };
  const deps: ListingActionsDeps = {
    store: () => useListingsStore.getState(),
    storage: () => localStorage,
    session: () => SESSION,
    confirm: vi.fn(async (message: string, title: string) => {
      confirms.push([message, title]);
      return answers.length > 0 ? answers.shift()! : true;
    }),
    toast: (message, type) => toasts.push([message, type]),
    runRecorded,
    deleteMarketplaceListings: vi.fn(async () => ({ success: true, deletedCount: 1 })),
    renewFacebookListing: vi.fn(async () => ({ success: true })),
    selfTest: vi.fn(async (): Promise<SelfTestResult> => ({ ok: true, totalMs: 12 })),
    log: (action, _c, _id, metadata) => logged.push([action, metadata]),
    capture: (scope) => captured.push(scope),
    setDeleting: vi.fn(),
    setRenewing: vi.fn(),
    now: () => new Date('2026-06-01T00:00:00Z'),
    ...over,
  };
  return { deps, actions: createListingActions(deps), confirms, toasts, logged, captured, recorded };
}

const liveIds = () => useListingsStore.getState().liveListings.map((l) => l.id);
const dismissed = () => JSON.parse(localStorage.getItem('tq_dismissed_listings') ?? '[]') as string[];

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('tq_live_listings', JSON.stringify(live));
  useListingsStore.setState({ liveListings: live, mlsListings: [] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('deleting one listing', () => {
  it('offers a local removal only when there is no marketplace id', async () => {
    const { actions, confirms, deps } = setup();
    await actions.deleteListing(live[2]!);
    expect(confirms).toEqual([['No Facebook ID found for "3 Third St". Remove from app?', 'Remove Listing']]);
    expect(deps.deleteMarketplaceListings).not.toHaveBeenCalled();
    expect(liveIds()).toEqual(['fb-101', 'fb-102']);
    expect(dismissed()).toEqual(['local-1']);
    expect(JSON.parse(localStorage.getItem('tq_live_listings')!).map((l: { id: string }) => l.id)).toEqual([
      'fb-101',
      'fb-102',
    ]);
  });

  it('deletes through the outbox, removes locally and logs it', async () => {
    const { actions, confirms, deps, recorded, logged } = setup();
    await actions.deleteListing(live[0]!);
    expect(confirms).toEqual([
      ['Delete "1 First St" from Facebook Marketplace and the app?', 'Delete Listing'],
    ]);
    expect(recorded).toEqual([
      ['fb.delete_listing', { listing_id: '101', mls_id: 'M1', address: '1 First St' }],
    ]);
    expect(deps.deleteMarketplaceListings).toHaveBeenCalledWith({
      access_token: 'token-1',
      user_id: 'user-1',
      listing_ids: ['101'],
    });
    expect(liveIds()).toEqual(['fb-102', 'local-1']);
    expect(logged).toEqual([['listing.deleted', { address: '1 First St', had_fb_id: true }]]);
    expect(deps.setDeleting).toHaveBeenLastCalledWith(['fb-101'], false);
  });

  it.each<[string, unknown, string, string]>([
    [
      'success false',
      { success: false, error: 'Not logged in' },
      'Facebook delete failed: Not logged in. Remove from app anyway?',
      'Delete Failed',
    ],
    [
      'success false without text',
      { success: false, error: 42 },
      'Facebook delete failed: Unknown error. Remove from app anyway?',
      'Delete Failed',
    ],
    [
      'a failed first result',
      { success: true, results: [{ success: false, error: 'Gone' }], deletedCount: 1 },
      'Facebook delete failed: Gone. Remove from app anyway?',
      'Delete Failed',
    ],
    [
      'results [] and deletedCount 0',
      { success: true, results: [], deletedCount: 0 },
      'Could not confirm Facebook deletion. Remove from app anyway?',
      'Delete Unconfirmed',
    ],
    [
      'no count at all',
      { success: true },
      'Could not confirm Facebook deletion. Remove from app anyway?',
      'Delete Unconfirmed',
    ],
  ])('asks before removing after %s', async (_name, answer, message, title) => {
    const { actions, confirms, logged } = setup({
      deleteMarketplaceListings: async () => answer,
      answers: [true, false],
    });
    await actions.deleteListing(live[0]!);
    expect(confirms[1]).toEqual([message, title]);
    expect(liveIds()).toContain('fb-101');
    expect(logged).toEqual([]);
  });

  it.each<[string, unknown, string, string]>([
    [
      'a dead letter',
      new OutboxDeadLetterError('r1', 'fb.delete_listing', 'Extension did not respond within 60s'),
      "Facebook delete couldn't complete after 5 retries: Extension did not respond within 60s. The retry is logged in Settings → Failed Work. Remove from app anyway?",
      "Delete Couldn't Complete",
    ],
    [
      'a command error',
      'Extension not connected.',
      'Delete error: Extension not connected.. The delete will keep retrying in the background. Remove from app anyway?',
      'Delete Error',
    ],
  ])('offers removal after %s and removes on yes', async (_name, error, message, title) => {
    const { actions, confirms } = setup({ deleteMarketplaceListings: () => Promise.reject(error) });
    await actions.deleteListing(live[0]!);
    expect(confirms[1]).toEqual([message, title]);
    expect(liveIds()).not.toContain('fb-101');
  });
});

describe('renewing', () => {
  it('stamps the new posting time in the store and the stored records', async () => {
    const { actions, recorded, deps } = setup();
    await actions.renewListing(live[0]!);
    expect(recorded[0]![0]).toBe('fb.renew_listing');
    expect(deps.renewFacebookListing).toHaveBeenCalledWith({
      access_token: 'token-1',
      user_id: 'user-1',
      listing_id: '101',
    });
    expect(useListingsStore.getState().liveListings[0]!.posted_at).toBe('2026-06-01T00:00:00.000Z');
    expect(JSON.parse(localStorage.getItem('tq_live_listings')!)[0].posted_at).toBe(
      '2026-06-01T00:00:00.000Z',
    );
  });

  it.each<[string, () => Promise<unknown>, [string, string]]>([
    [
      'a refusal',
      async () => ({ success: false, error: 'Listing expired' }),
      ['Renew failed: Listing expired', 'error'],
    ],
    [
      'a dead letter',
      () => Promise.reject(new OutboxDeadLetterError('r', 'fb.renew_listing', new Error('timeout'))),
      ["Renew couldn't complete after 5 retries: timeout. Open Settings → Failed Work to retry.", 'error'],
    ],
    [
      'an error',
      () => Promise.reject('Extension connection closed before response'),
      [
        'Renew error: Extension connection closed before response. The renew will keep retrying in the background.',
        'warning',
      ],
    ],
  ])('reports %s and leaves the posting time', async (_name, renew, toast) => {
    const { actions, toasts, deps } = setup({ renewFacebookListing: renew });
    await actions.renewListing(live[0]!);
    expect(toasts).toEqual([toast]);
    expect(useListingsStore.getState().liveListings[0]!.posted_at).toBe('2026-01-01');
    expect(deps.setRenewing).toHaveBeenLastCalledWith('fb-101', false);
  });
});

describe('bulk delete', () => {
  const clear = vi.fn();
  beforeEach(() => clear.mockReset());

  it('removes a selection of app-only listings without a command or a self-test', async () => {
    const { actions, confirms, deps } = setup();
    await actions.deleteSelected(['local-1'], clear);
    expect(confirms).toEqual([['1 listing(s) have no Facebook ID. Remove from app?', 'Remove Listings']]);
    expect(deps.deleteMarketplaceListings).not.toHaveBeenCalled();
    expect(deps.selfTest).not.toHaveBeenCalled();
    expect(liveIds()).toEqual(['fb-101', 'fb-102']);
    expect(clear).toHaveBeenCalled();
  });

  it('warns when signed out', async () => {
    const { actions, toasts, confirms } = setup({ session: () => null });
    await actions.deleteSelected(['fb-101'], clear);
    expect(toasts).toEqual([['You need to be signed in to delete listings.', 'warning']]);
    expect(confirms).toEqual([]);
  });

  it('deletes the targets one by one and removes app-only ones at once', async () => {
    const { actions, confirms, toasts, logged, deps } = setup();
    await actions.deleteSelected(['fb-101', 'fb-102', 'local-1'], clear);
    expect(confirms).toEqual([
      ['Delete 3 selected listing(s)? (2 from Facebook, 1 app-only)', 'Delete Listings'],
    ]);
    expect(vi.mocked(deps.deleteMarketplaceListings).mock.calls.map(([p]) => p.listing_ids)).toEqual([
      ['101'],
      ['102'],
    ]);
    expect(liveIds()).toEqual([]);
    expect(toasts).toEqual([['Successfully deleted 2 listing(s).', 'success']]);
    expect(logged.map(([a]) => a)).toEqual(['bulk_delete.preflight_passed', 'listing.deleted']);
    expect(logged[1]![1]).toEqual({ count: 2, failed: 0, skipped: 0, dead_letter: false, bulk: true });
    expect(clear).toHaveBeenCalled();
  });

  it('skips a target no longer in the live list and removes it without a command', async () => {
    useListingsStore.setState({ mlsListings: [{ id: 'mls-9', facebook_id: '909', address: '9 Gone Rd' }] });
    const { actions, toasts, deps } = setup();
    await actions.deleteSelected(['mls-9'], clear);
    expect(deps.deleteMarketplaceListings).not.toHaveBeenCalled();
    expect(useListingsStore.getState().mlsListings).toEqual([]);
    expect(toasts).toEqual([['Successfully deleted 1 listing(s).', 'success']]);
  });

  it('stops on a failed pre-flight with its fix code', async () => {
    const { actions, toasts, captured, deps } = setup({
      selfTest: async () => ({ ok: false, firstFailure: { id: 'bridge', fixCode: 'EXT_DOWN' } }),
    });
    await actions.deleteSelected(['fb-101'], clear);
    expect(toasts).toEqual([["EXT_DOWN: A subsystem isn't responding.", 'warning']]);
    expect(captured).toEqual(['bulk_delete.preflight_failed']);
    expect(deps.deleteMarketplaceListings).not.toHaveBeenCalled();
    expect(clear).toHaveBeenCalled();
  });

  it('goes on when the self-test itself crashes', async () => {
    const { actions, captured, deps } = setup({
      selfTest: () => Promise.reject(new Error('Self-test unavailable')),
    });
    await actions.deleteSelected(['fb-101'], clear);
    expect(captured).toEqual(['bulk_delete.preflight_crashed']);
    expect(deps.deleteMarketplaceListings).toHaveBeenCalledTimes(1);
  });

  it('reports partial failures with the background tail', async () => {
    const deleteMarketplaceListings = vi
      .fn()
      .mockResolvedValueOnce({ success: true, deletedCount: 1 })
      .mockRejectedValueOnce('Extension did not respond within 60s');
    const { actions, toasts } = setup({ deleteMarketplaceListings });
    await actions.deleteSelected(['fb-101', 'fb-102'], clear);
    expect(toasts).toEqual([['Deleted 1 listing(s), 1 failed. Retrying in the background.', 'warning']]);
    expect(liveIds()).toEqual(['fb-102', 'local-1']);
  });

  it('asks before removing when every delete failed, naming dead letters', async () => {
    const { actions, confirms } = setup({
      deleteMarketplaceListings: () =>
        Promise.reject(new OutboxDeadLetterError('r', 'fb.delete_listing', 'x')),
      answers: [true, true],
    });
    await actions.deleteSelected(['fb-101'], clear);
    expect(confirms[1]).toEqual([
      'Bulk delete failed for 1 listing(s). Failed deletes are logged in Settings → Failed Work. Remove from app anyway?',
      'Delete Failed',
    ]);
    expect(liveIds()).toEqual(['fb-102', 'local-1']);
  });
});

describe('bulk-delete runner', () => {
  it.each<[string, unknown, string | null]>([
    ['a non-object', null, 'Empty response from Facebook delete.'],
    ['success false', { success: false }, 'Facebook delete failed.'],
    [
      'its own entry failing',
      {
        results: [
          { facebookPostId: 'x', success: true },
          { facebookPostId: '7', success: false },
        ],
      },
      'Facebook delete returned success=false for this listing.',
    ],
    ['the first entry when its own is missing', { results: [{ facebookPostId: 'x', success: true }] }, null],
    [
      'empty results and no count',
      { success: true, results: [] },
      "Facebook delete couldn't be confirmed (deletedCount=0).",
    ],
    ['a positive count', { success: true, deletedCount: 1 }, null],
  ])('judges %s', (_name, answer, failure) => {
    expect(judgeDeleteAnswer(answer, '7')).toBe(failure);
  });

  it('keeps going after a throwing check or progress callback', async () => {
    const run: RecordedRunner = (_k, _p, r) => r('id');
    const summary = await runBulkDelete(
      {
        accessToken: 't',
        userId: 'u',
        targets: [
          { appId: 'a', fbId: '1' },
          { appId: 'b', fbId: '2' },
        ],
        isStillOnFb: (fbId) => {
          if (fbId === '1') throw new Error('cache unreadable');
          return true;
        },
        onProgress: () => {
          throw new Error('ui gone');
        },
      },
      { runRecorded: run, deleteMarketplaceListings: async () => ({ deletedCount: 1 }) },
    );
    expect(summary).toMatchObject({ succeeded: 1, failed: 1, skipped: 0, anyDeadLetter: false });
  });
});
