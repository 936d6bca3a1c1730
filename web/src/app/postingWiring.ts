// Puts the posting engine behind the posting banner's hooks and starts the lock's page lifecycle.
import { installPostingHooks } from '../features/banners/postingHooks';
import { cancelPostingBatch } from '../shared/posting/engine';
import { installPostingLockLifecycle, readPostingLock, releasePostingLock } from '../shared/posting/lock';
import { countPost } from '../shared/posting/quota';

export function installPostingEngine(): void {
  installPostingLockLifecycle();
  installPostingHooks({
    readPostingLock,
    releasePostingLock,
    cancelPostingBatch,
    countPost: () => {
      countPost();
    },
  });
}
