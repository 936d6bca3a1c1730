// The page's background runners as the signed-in page runs them, on the installed posting engine and
// the shell's real command facade; tests pick the ledger and the id of a repeat.
import { BackgroundTasks } from '../shared/background/backgroundTasks';
import { backgroundPostingEngine } from '../shared/background/postingEngine';
import { ipc_api } from '../shared/ipc/api';
import type { RecordedRunner } from '../shared/outbox/recorded';

export function startedBackgroundTasks(runRecorded: RecordedRunner, newId = 'next'): BackgroundTasks {
  const tasks = new BackgroundTasks({
    api: ipc_api,
    engine: backgroundPostingEngine,
    runRecorded,
    log: () => {},
    navigate: () => {},
    ensureFreshToken: async () => null,
    readCompliance: () => ({}),
    storage: localStorage,
    now: () => new Date(),
    newId: () => newId,
  });
  tasks.start({ userId: 'u1', accessToken: 'tok' });
  return tasks;
}
