// One-click recoveries of the status dialog.
import { removeStoredSession } from '../../shared/auth/storedSession';
import { CHROME_EXTENSIONS_URL, FACEBOOK_HOME_URL } from '../../shared/config/settings';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { RECOVERY_NOTES, type DependencyKey } from './healthText';

export interface RecoveryDeps {
  removeStoredSession: () => Promise<void>;
  reload: () => void;
  openInBrowser: typeof openInBrowser;
}

export const defaultRecoveryDeps: RecoveryDeps = {
  removeStoredSession,
  reload: () => window.location.reload(),
  openInBrowser,
};

async function open(deps: RecoveryDeps, url: string): Promise<void> {
  const outcome = await deps.openInBrowser(url);
  if (outcome.outcome === 'failed') throw new Error(outcome.error ?? 'Recovery failed.');
}

/** Runs a dependency's recovery; answers the note to show, or throws its failure. */
export async function recover(key: DependencyKey, deps: RecoveryDeps = defaultRecoveryDeps): Promise<string> {
  switch (key) {
    case 'auth':
      await deps.removeStoredSession();
      deps.reload();
      return '';
    case 'extension':
      await open(deps, CHROME_EXTENSIONS_URL);
      return RECOVERY_NOTES.extension;
    case 'supabase':
      return RECOVERY_NOTES.supabase;
    case 'fb':
      await open(deps, FACEBOOK_HOME_URL);
      return RECOVERY_NOTES.fb;
  }
}
