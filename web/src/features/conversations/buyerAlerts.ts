// Desktop notices for real buyers who write for the first time.
import { desktopNotifications } from '../../shared/ipc/plugins';
import { triageMessage } from '../../shared/conversations/triage';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import type { Conversation } from './model';

export const MAX_ALERTS_PER_BATCH = 5;
export const MAX_SEEN = 1_000;
const BODY_LIMIT = 110;

export interface AlertDeps {
  storage: () => Storage;
  notifications: Pick<typeof desktopNotifications, 'isPermissionGranted' | 'requestPermission' | 'send'>;
  log: (action: string, metadata: Record<string, unknown>) => void;
}

const defaultDeps: AlertDeps = {
  storage: () => localStorage,
  notifications: desktopNotifications,
  log: (action, metadata) => eventLogger.log(action, 'dm_alert', null, metadata),
};

export function alertsEnabled(storage: Storage): boolean {
  const value = storage.getItem(STORED_KEYS.dmAlertsEnabled);
  return value === null || value === 'true' || value === '1';
}

function readSeen(storage: Storage): string[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(STORED_KEYS.dmLastSeenBuyers) ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

function rememberSeen(storage: Storage, seen: string[], batch: readonly Conversation[]): void {
  const ids = [...seen.filter((id) => !batch.some((c) => c.id === id)), ...batch.map((c) => c.id)];
  storage.setItem(STORED_KEYS.dmLastSeenBuyers, JSON.stringify(ids.slice(-MAX_SEEN)));
}

async function permitted(notifications: AlertDeps['notifications']): Promise<boolean> {
  try {
    if (await notifications.isPermissionGranted()) return true;
    return (await notifications.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

export function alertBody(conversation: Conversation): string {
  const text = conversation.lastMessage ?? '';
  const cut = text.length > BODY_LIMIT ? `${text.slice(0, BODY_LIMIT - 1)}…` : text;
  const address = conversation.listingMatch?.address;
  return address ? `${cut} · ${address}` : cut;
}

export async function alertNewBuyers(
  batch: readonly Conversation[],
  deps: AlertDeps = defaultDeps,
): Promise<void> {
  const storage = deps.storage();
  if (!alertsEnabled(storage) || batch.length === 0) return;
  const buyers = batch
    .map((c) => ({ conversation: c, triage: triageMessage(c.lastMessage ?? '', { buyerName: c.buyerName }) }))
    .filter((b) => b.triage.category === 'buyer');
  const seen = readSeen(storage);

  if (storage.getItem(STORED_KEYS.dmAlertsBootstrapped) !== 'true') {
    rememberSeen(storage, seen, batch);
    storage.setItem(STORED_KEYS.dmAlertsBootstrapped, 'true');
    deps.log('dm_alert.bootstrapped', {
      buyer_count_at_bootstrap: buyers.length,
      total_conversations: batch.length,
    });
    return;
  }

  const seenSet = new Set(seen);
  const fresh = buyers.filter((b) => !seenSet.has(b.conversation.id));
  if (fresh.length === 0) {
    rememberSeen(storage, seen, batch);
    return;
  }
  // Marked seen before notifying, so an overlapping batch cannot notify the same buyer twice.
  rememberSeen(storage, seen, batch);
  const allowed = await permitted(deps.notifications);
  const firing = fresh.slice(0, MAX_ALERTS_PER_BATCH);
  for (const { conversation, triage } of firing) {
    let delivered = false;
    if (allowed) {
      try {
        await deps.notifications.send({
          title: `Real Buyer: ${conversation.buyerName ?? ''}`,
          body: alertBody(conversation),
        });
        delivered = true;
      } catch (error) {
        console.warn('[dm-alert] notification failed:', error);
      }
    }
    deps.log('dm_alert.fired', {
      conversation_id: conversation.id,
      triage_score: triage.score,
      notification_delivered: delivered,
    });
  }
  if (fresh.length > MAX_ALERTS_PER_BATCH)
    deps.log('dm_alert.suppressed_overflow', { total_new_buyers: fresh.length, fired: firing.length });
}
