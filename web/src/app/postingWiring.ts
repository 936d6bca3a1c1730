// Puts the posting engine behind the posting banner's hooks and the background runners (with the campaign
// store), closes the records of runs an earlier program left unfinished, and starts the lock's page
// lifecycle.
import { installPostingHooks } from '../features/banners/postingHooks';
import { installBackgroundPostingEngine } from '../shared/background/postingEngine';
import { installBackgroundExtras } from '../shared/background/useBackgroundTasks';
import { cancelPostingBatch, runPostingBatch, type PostingBatch } from '../shared/posting/engine';
import {
  acquirePostingLock,
  installPostingLockLifecycle,
  isPostingLocked,
  newLockOwnerId,
  readPostingLock,
  releasePostingLock,
  type PostingLockFields,
} from '../shared/posting/lock';
import { closeInterruptedRuns } from '../shared/posting/runRecord';
import { canPostMore, countPost, postsRemaining } from '../shared/posting/quota';
import { createShortCodes } from '../shared/backend/shortCodes';
import { campaignStoreApi } from './campaignWiring';

export function installPostingEngine(): void {
  // Before the lifecycle drops an earlier page load's lock: the run that held it is closed first.
  closeInterruptedRuns();
  installPostingLockLifecycle();
  installPostingHooks({
    readPostingLock,
    releasePostingLock,
    cancelPostingBatch,
    countPost: () => {
      countPost();
    },
  });
  installBackgroundPostingEngine({
    newLockOwnerId,
    isPostingLocked,
    acquirePostingLock: (fields) => acquirePostingLock(fields as PostingLockFields),
    releasePostingLock: (ownerId) => releasePostingLock(ownerId),
    runPostingBatch: (args) => runPostingBatch(args as PostingBatch),
    countPost: () => {
      countPost();
    },
    canPostMore,
    postsRemaining,
  });
  installBackgroundExtras({ createShortCodes, campaignStore: campaignStoreApi() });
}
