// Puts the outbox in place at page load: the ledger over "outbox.json", its replay handlers, the
// recorded runner that screens call, and the pump.
import { readStoredSessionText } from '../auth/storedSession';
import { ipc_api } from '../ipc/api';
import { keyValueStore } from '../ipc/plugins';
import { Outbox, OUTBOX_FILE } from './outbox';
import { OutboxPump } from './pump';
import { installRecordedRunner } from './recorded';
import { registerMutationHandlers } from './replayHandlers';

let current: Outbox | null = null;
let pump: OutboxPump | null = null;

/** The page's one outbox (opened on first use). */
export function getOutbox(): Outbox {
  if (!current) current = new Outbox({ store: keyValueStore(OUTBOX_FILE) });
  return current;
}

/** Tests put their own outbox in place (or null to open a fresh one on next use). */
export function setOutboxForTests(outbox: Outbox | null): void {
  pump?.stop();
  pump = null;
  current = outbox;
}

export function startOutboxPump(): void {
  if (pump) return;
  const outbox = getOutbox();
  registerMutationHandlers(outbox, {
    readSessionText: readStoredSessionText,
    deleteMarketplaceListings: (p) => ipc_api.deleteMarketplaceListings(p),
    renewFacebookListing: (p) => ipc_api.renewFacebookListing(p),
    updateFacebookPrice: (p) => ipc_api.updateFacebookPrice(p),
    fetchFacebookListings: (p) => ipc_api.fetchFacebookListings(p),
  });
  console.info('[mutation-handlers] Replay handlers registered for outbox pump.');
  installRecordedRunner((kind, payload, run, options) => outbox.runRecorded(kind, payload, run, options));
  pump = new OutboxPump(outbox);
  pump.start();
}
