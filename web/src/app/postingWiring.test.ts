import { postingHooks, installPostingHooks } from '../features/banners/postingHooks';
import { isPostingCancelled } from '../shared/posting/engine';
import { acquirePostingLock } from '../shared/posting/lock';
import { postsToday } from '../shared/posting/quota';
import { installPostingEngine } from './postingWiring';

afterEach(() => installPostingHooks(null));

it("puts the engine's lock, cancel flag and daily count behind the banner's hooks", () => {
  localStorage.clear();
  installPostingEngine();
  const hooks = postingHooks();
  // A lock that went stale is not shown as running.
  localStorage.setItem(
    'tq_posting_lock',
    JSON.stringify({ type: 'manual', startedAt: new Date(Date.now() - 11 * 60_000).toISOString() }),
  );
  expect(hooks.readPostingLock()).toBeNull();
  acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString(), totalPosts: 1 });
  expect(hooks.readPostingLock()).toMatchObject({ type: 'manual', totalPosts: 1 });
  hooks.releasePostingLock();
  expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  hooks.cancelPostingBatch();
  expect(isPostingCancelled()).toBe(true);
  hooks.countPost();
  expect(postsToday()).toBe(1);
});
