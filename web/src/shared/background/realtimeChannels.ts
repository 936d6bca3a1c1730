// The two live channels of the hosted backend: booked tour appointments (which become Pipeline
// leads with a desktop notification) and the notice of a new release (a quiet update check).
import { STORED_KEYS, DOM_SIGNALS } from '../stores/storedKeys';
import { RealtimeClient, type RealtimeClientOptions } from './realtimeClient';

type Json = Record<string, unknown>;

export const CATCH_UP_WINDOW_MS = 604_800_000;

export interface RealtimeDeps {
  projectUrl: () => string;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  log: (action: string, category?: string, entityId?: string | null, metadata?: Json) => void;
  notifications: {
    isPermissionGranted: () => Promise<boolean>;
    requestPermission: () => Promise<string>;
    send: (n: { title: string; body: string }) => Promise<void>;
  };
  /** The Pipeline's store; without it appointments wait for the next catch-up. */
  addFromAppointment: () => ((appointment: Json) => unknown) | null;
  dispatch: (name: string, detail?: unknown) => void;
  storage: Storage;
  now: () => Date;
  WebSocketImpl?: RealtimeClientOptions['WebSocketImpl'];
}

const tourTime = new Intl.DateTimeFormat('en-US', {
  weekday: 'short',
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

export function tourTimeText(value: unknown): string {
  const t = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(t) ? '' : tourTime.format(new Date(t));
}

export class RealtimeChannels {
  private appointments: RealtimeClient | null = null;
  private releases: RealtimeClient | null = null;
  private appointmentsToken = '';

  constructor(private readonly deps: RealtimeDeps) {}

  private client(anonKey: string, eventsPerSecond: number): RealtimeClient {
    return new RealtimeClient({
      projectUrl: this.deps.projectUrl(),
      anonKey,
      eventsPerSecond,
      WebSocketImpl: this.deps.WebSocketImpl,
    });
  }

  startAppointmentsChannel({
    userId,
    accessToken,
    anonKey,
  }: {
    userId: string;
    accessToken: string;
    anonKey: string;
  }) {
    this.stopAppointmentsChannel();
    const client = this.client(anonKey, 5);
    this.appointments = client;
    this.appointmentsToken = accessToken;
    client.setAuth(accessToken);
    client.subscribe(
      `appointments:${userId}`,
      { schema: 'public', table: 'appointments', filter: `agent_id=eq.${userId}` },
      (row) => void this.handleAppointment(row),
      (status) => {
        if (status !== 'SUBSCRIBED' || this.appointments !== client) return;
        this.deps.log('appointments.subscribed', 'update');
        void this.catchUp(userId, this.appointmentsToken, anonKey);
      },
    );
  }

  stopAppointmentsChannel(): void {
    this.appointments?.removeAllChannels();
    this.appointments = null;
  }

  setAppointmentsAuth(token: string): void {
    this.appointmentsToken = token;
    this.appointments?.setAuth(token);
  }

  startReleaseChannel({ accessToken, anonKey }: { accessToken: string; anonKey: string }) {
    this.stopReleaseChannel();
    const client = this.client(anonKey, 2);
    this.releases = client;
    client.setAuth(accessToken);
    client.subscribe(
      'app_releases',
      { schema: 'public', table: 'app_releases' },
      () => {
        this.deps.log('update.realtime_nudge', 'update');
        this.deps.dispatch(DOM_SIGNALS.checkForUpdates, { silent: true });
      },
      (status) => {
        if (status === 'SUBSCRIBED') this.deps.log('releases.subscribed', 'update');
      },
    );
  }

  stopReleaseChannel(): void {
    this.releases?.removeAllChannels();
    this.releases = null;
  }

  setReleaseAuth(token: string): void {
    this.releases?.setAuth(token);
  }

  private async catchUp(userId: string, token: string, anonKey: string): Promise<void> {
    try {
      const since =
        this.deps.storage.getItem(STORED_KEYS.apptsLastSeen) ||
        new Date(this.deps.now().getTime() - CATCH_UP_WINDOW_MS).toISOString();
      const query = [
        'select=*',
        `agent_id=eq.${encodeURIComponent(userId)}`,
        `created_at=gt.${encodeURIComponent(since)}`,
        'order=created_at.asc',
        'limit=50',
      ].join('&');
      const response = await this.deps.fetch(`${this.deps.projectUrl()}/rest/v1/appointments?${query}`, {
        headers: { apikey: anonKey, Authorization: `Bearer ${token}` },
      });
      if (!response.ok) return;
      const rows: unknown = await response.json();
      if (!Array.isArray(rows)) return;
      for (const row of rows) if (row && typeof row === 'object') await this.handleAppointment(row as Json);
    } catch {
      // The next subscription catches up again.
    }
  }

  async handleAppointment(row: Json): Promise<void> {
    try {
      const add = this.deps.addFromAppointment();
      if (!add) {
        console.info('[appointments-realtime] Pipeline not ready; appointment left for the next catch-up');
        return;
      }
      add(row);
      this.deps.log('appointment.received', 'appointment', String(row.id), {
        source: row.source,
        short_code: row.short_code,
        scheduled_for: row.scheduled_for,
      });
      await this.notify(row);
      if (typeof row.created_at === 'string')
        this.deps.storage.setItem(STORED_KEYS.apptsLastSeen, row.created_at);
    } catch (error) {
      console.error('[appointments-realtime] handler failed:', error);
    }
  }

  private async notify(row: Json): Promise<void> {
    try {
      const n = this.deps.notifications;
      const granted = (await n.isPermissionGranted()) || (await n.requestPermission()) === 'granted';
      if (!granted) return;
      const address = typeof row.listing_address === 'string' ? row.listing_address : '';
      const when = tourTimeText(row.scheduled_for);
      await n.send({
        title: `New tour: ${typeof row.buyer_name === 'string' ? row.buyer_name : ''}`,
        body: address ? `${when} — ${address}` : when,
      });
    } catch {
      // A missed notification loses nothing: the lead is in the Pipeline.
    }
  }
}
