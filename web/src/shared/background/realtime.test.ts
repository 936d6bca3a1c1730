import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';

import { RealtimeChannels, tourTimeText, type RealtimeDeps } from './realtimeChannels';

type Frame = {
  topic: string;
  event: string;
  payload: Record<string, unknown>;
  ref: string;
  join_ref?: string;
};

// A loopback stand-in for the backend's realtime service: records frames, acknowledges joins and
// delivers row inserts the way the service frames them.
class FakeRealtime {
  readonly frames: Frame[] = [];
  readonly urls: string[] = [];
  private readonly server: WebSocketServer;
  private readonly sockets = new Set<WebSocket>();
  readonly ready: Promise<void>;

  constructor() {
    this.server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    this.ready = new Promise((resolve) => this.server.on('listening', () => resolve()));
    this.server.on('connection', (socket, request) => {
      this.urls.push(request.url ?? '');
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
      socket.on('message', (data) => {
        const frame = JSON.parse(String(data)) as Frame;
        this.frames.push(frame);
        if (frame.event === 'phx_join') {
          socket.send(
            JSON.stringify({
              topic: frame.topic,
              event: 'phx_reply',
              payload: { status: 'ok', response: { postgres_changes: [{ id: 7 }] } },
              ref: frame.ref,
            }),
          );
        }
      });
    });
  }

  get url(): string {
    const address = this.server.address() as { port: number };
    return `http://127.0.0.1:${address.port}`;
  }

  get openSockets(): number {
    return this.sockets.size;
  }

  insert(topic: string, table: string, record: Record<string, unknown>): void {
    const frame = {
      topic,
      event: 'postgres_changes',
      payload: {
        ids: [7],
        data: { schema: 'public', table, type: 'INSERT', record, columns: [], errors: null },
      },
      ref: null,
    };
    for (const s of this.sockets) s.send(JSON.stringify(frame));
  }

  of(event: string): Frame[] {
    return this.frames.filter((f) => f.event === event);
  }

  close(): Promise<void> {
    for (const s of this.sockets) s.terminate();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

const NOW = new Date('2026-12-16T12:00:00Z');
const appointment = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  agent_id: 'u1',
  buyer_name: 'Pat Buyer',
  buyer_phone: '555-0100',
  listing_address: '1 Elm St',
  scheduled_for: '2026-12-18T22:30:00Z',
  short_code: 'AbC123',
  source: 'tour_page',
  created_at: `2026-12-16T11:0${id}:00Z`,
  ...extra,
});

let peer: FakeRealtime;
type LogFn = RealtimeDeps['log'];
type FetchFn = RealtimeDeps['fetch'];
let deps: RealtimeDeps & { fetch: ReturnType<typeof vi.fn<FetchFn>>; log: ReturnType<typeof vi.fn<LogFn>> };
let leads: Record<string, unknown>[];
let sent: { title: string; body: string }[];
let signals: { name: string; detail: unknown }[];
let catchUpRows: unknown[];

beforeEach(async () => {
  localStorage.clear();
  peer = new FakeRealtime();
  await peer.ready;
  leads = [];
  sent = [];
  signals = [];
  catchUpRows = [];
  deps = {
    projectUrl: () => peer.url,
    fetch: vi.fn<FetchFn>(async () => new Response(JSON.stringify(catchUpRows), { status: 200 })),
    log: vi.fn<LogFn>(),
    notifications: {
      isPermissionGranted: async () => false,
      requestPermission: async () => 'granted',
      send: async (n) => void sent.push(n),
    },
    // Stands in for the Pipeline's store, which keeps one lead per appointment.
    addFromAppointment: () => (a) => {
      if (!leads.some((l) => l.conversationId === `appt:${String(a.id)}`))
        leads.push({ conversationId: `appt:${String(a.id)}` });
    },
    dispatch: (name, detail) => void signals.push({ name, detail }),
    storage: localStorage,
    now: () => NOW,
    WebSocketImpl: WebSocket as unknown as RealtimeDeps['WebSocketImpl'],
  };
});
afterEach(async () => {
  await peer.close();
});

describe('appointments channel', () => {
  it('subscribes to the agent’s inserts and catches up on the last seven days, oldest first', async () => {
    catchUpRows = [appointment('1'), appointment('2', { listing_address: '' })];
    const channels = new RealtimeChannels(deps);
    channels.startAppointmentsChannel({ userId: 'u1', accessToken: 'tok-1', anonKey: 'anon' });
    await vi.waitFor(() => expect(leads).toHaveLength(2));
    expect(peer.urls[0]).toBe('/realtime/v1/websocket?apikey=anon&eventsPerSecond=5&vsn=1.0.0');
    const join = peer.of('phx_join')[0]!;
    expect(join.topic).toBe('realtime:appointments:u1');
    expect(join.payload).toMatchObject({
      access_token: 'tok-1',
      config: {
        postgres_changes: [
          { event: 'INSERT', schema: 'public', table: 'appointments', filter: 'agent_id=eq.u1' },
        ],
      },
    });
    expect(deps.log).toHaveBeenCalledWith('appointments.subscribed', 'update');
    const [url, init] = deps.fetch.mock.calls[0]!;
    expect(url).toBe(
      `${peer.url}/rest/v1/appointments?select=*&agent_id=eq.u1&created_at=gt.${encodeURIComponent(
        '2026-12-09T12:00:00.000Z',
      )}&order=created_at.asc&limit=50`,
    );
    expect(init.headers).toEqual({ apikey: 'anon', Authorization: 'Bearer tok-1' });
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    expect(sent[0]).toEqual({
      title: 'New tour: Pat Buyer',
      body: `${tourTimeText('2026-12-18T22:30:00Z')} — 1 Elm St`,
    });
    expect(sent[1]!.body).toBe(tourTimeText('2026-12-18T22:30:00Z'));
    expect(tourTimeText('2026-12-18T22:30:00Z')).toMatch(
      /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2}\s[AP]M$/,
    );
    expect(localStorage.getItem('tq_appts_last_seen')).toBe('2026-12-16T11:02:00Z');

    // The same appointment live again: still one lead; a new one arrives as a lead too.
    peer.insert('realtime:appointments:u1', 'appointments', appointment('2'));
    peer.insert('realtime:appointments:u1', 'appointments', appointment('3'));
    await vi.waitFor(() => expect(leads).toHaveLength(3));
    expect(deps.log).toHaveBeenCalledWith('appointment.received', 'appointment', '3', {
      source: 'tour_page',
      short_code: 'AbC123',
      scheduled_for: '2026-12-18T22:30:00Z',
    });

    channels.setAppointmentsAuth('tok-2');
    await vi.waitFor(() => expect(peer.of('access_token')).toHaveLength(1));
    expect(peer.of('access_token')[0]!.payload).toEqual({ access_token: 'tok-2' });
    channels.stopAppointmentsChannel();
    await vi.waitFor(() => expect(peer.openSockets).toBe(0));
  });

  it('asks from the last seen time and ignores failures of the catch-up and the notification', async () => {
    localStorage.setItem('tq_appts_last_seen', '2026-12-15T08:00:00Z');
    deps.fetch.mockRejectedValueOnce(new TypeError('offline'));
    deps.notifications.send = async () => {
      throw new Error('no notifications');
    };
    const channels = new RealtimeChannels(deps);
    channels.startAppointmentsChannel({ userId: 'u1', accessToken: 't', anonKey: 'anon' });
    await vi.waitFor(() => expect(deps.fetch).toHaveBeenCalled());
    expect(String(deps.fetch.mock.calls[0]![0])).toContain(
      `created_at=gt.${encodeURIComponent('2026-12-15T08:00:00Z')}`,
    );
    peer.insert('realtime:appointments:u1', 'appointments', appointment('4'));
    await vi.waitFor(() => expect(localStorage.getItem('tq_appts_last_seen')).toBe('2026-12-16T11:04:00Z'));
    expect(leads).toHaveLength(1);
    channels.stopAppointmentsChannel();
  });
});

describe('release channel', () => {
  it('starts a quiet update check on each new release', async () => {
    const channels = new RealtimeChannels(deps);
    channels.startReleaseChannel({ accessToken: 't', anonKey: 'anon' });
    await vi.waitFor(() => expect(deps.log).toHaveBeenCalledWith('releases.subscribed', 'update'));
    expect(peer.urls[0]).toContain('eventsPerSecond=2');
    expect(peer.of('phx_join')[0]!.payload).toMatchObject({
      config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'app_releases' }] },
    });
    expect(peer.of('phx_join')[0]!.payload.config).not.toHaveProperty('postgres_changes.0.filter');
    peer.insert('realtime:app_releases', 'app_releases', { id: 9, version: '1.3.0' });
    await vi.waitFor(() =>
      expect(signals).toEqual([{ name: 'tq:check-for-updates', detail: { silent: true } }]),
    );
    expect(deps.log).toHaveBeenCalledWith('update.realtime_nudge', 'update');
    channels.stopReleaseChannel();
  });
});
