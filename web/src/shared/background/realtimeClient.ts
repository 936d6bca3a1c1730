// A small client of the hosted backend's realtime service: one socket, Phoenix-style frames
// ({topic, event, payload, ref}), row-insert subscriptions, heartbeats, token hand-over and reconnects.

type Json = Record<string, unknown>;

export interface InsertSubscription {
  schema: string;
  table: string;
  filter?: string;
}

export type ChannelStatus = 'SUBSCRIBED' | 'CHANNEL_ERROR' | 'CLOSED';

export interface RealtimeClientOptions {
  projectUrl: string;
  anonKey: string;
  eventsPerSecond: number;
  WebSocketImpl?: new (url: string) => WebSocket;
  heartbeatMs?: number;
  reconnectDelaysMs?: readonly number[];
}

interface Channel {
  topic: string;
  subscription: InsertSubscription;
  onInsert: (row: Json) => void;
  onStatus: (status: ChannelStatus) => void;
  joinRef: string | null;
}

export function realtimeSocketUrl(projectUrl: string, anonKey: string, eventsPerSecond: number): string {
  const base = projectUrl.replace(/^http(s?):\/\//, 'ws$1://').replace(/\/+$/, '');
  const query = new URLSearchParams({
    apikey: anonKey,
    eventsPerSecond: String(eventsPerSecond),
    vsn: '1.0.0',
  });
  return `${base}/realtime/v1/websocket?${query.toString()}`;
}

export class RealtimeClient {
  private socket: WebSocket | null = null;
  private readonly channels = new Map<string, Channel>();
  private ref = 0;
  private token: string | null = null;
  private heartbeat: ReturnType<typeof setInterval> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private attempts = 0;
  private closed = false;

  constructor(private readonly options: RealtimeClientOptions) {}

  setAuth(token: string): void {
    this.token = token;
    for (const channel of this.channels.values()) {
      if (channel.joinRef) this.push(channel.topic, 'access_token', { access_token: token });
    }
  }

  subscribe(
    name: string,
    subscription: InsertSubscription,
    onInsert: (row: Json) => void,
    onStatus: (status: ChannelStatus) => void = () => {},
  ): void {
    const topic = `realtime:${name}`;
    this.channels.set(topic, { topic, subscription, onInsert, onStatus, joinRef: null });
    if (this.socket?.readyState === 1) this.join(this.channels.get(topic)!);
    else this.connect();
  }

  /** Leaves every channel and closes the socket for good. */
  removeAllChannels(): void {
    this.closed = true;
    for (const channel of this.channels.values()) {
      if (channel.joinRef) this.push(channel.topic, 'phx_leave', {});
    }
    this.channels.clear();
    if (this.heartbeat) clearInterval(this.heartbeat);
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.heartbeat = null;
    this.reconnectTimer = null;
    const socket = this.socket;
    this.socket = null;
    try {
      socket?.close();
    } catch {
      // Already closed.
    }
  }

  private nextRef(): string {
    this.ref += 1;
    return String(this.ref);
  }

  private push(topic: string, event: string, payload: Json, joinRef?: string): string {
    const ref = this.nextRef();
    if (this.socket?.readyState === 1) {
      this.socket.send(JSON.stringify({ topic, event, payload, ref, join_ref: joinRef ?? null }));
    }
    return ref;
  }

  private connect(): void {
    if (this.closed || this.socket) return;
    const Impl = this.options.WebSocketImpl ?? WebSocket;
    let socket: WebSocket;
    try {
      socket = new Impl(
        realtimeSocketUrl(this.options.projectUrl, this.options.anonKey, this.options.eventsPerSecond),
      );
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.attempts = 0;
      this.heartbeat = setInterval(
        () => this.push('phoenix', 'heartbeat', {}),
        this.options.heartbeatMs ?? 25_000,
      );
      for (const channel of this.channels.values()) this.join(channel);
    };
    socket.onmessage = (event: MessageEvent) => this.receive(event.data);
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      if (this.heartbeat) clearInterval(this.heartbeat);
      this.heartbeat = null;
      for (const channel of this.channels.values()) {
        if (channel.joinRef) channel.onStatus('CLOSED');
        channel.joinRef = null;
      }
      this.scheduleReconnect();
    };
    socket.onerror = () => {
      // The close that follows reconnects.
    };
  }

  private scheduleReconnect(): void {
    if (this.closed || this.reconnectTimer || this.channels.size === 0) return;
    const delays = this.options.reconnectDelaysMs ?? [1_000, 2_000, 5_000, 10_000];
    const delay = delays[Math.min(this.attempts, delays.length - 1)] ?? 10_000;
    this.attempts += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, delay);
  }

  private join(channel: Channel): void {
    const { schema, table, filter } = channel.subscription;
    const change: Json = { event: 'INSERT', schema, table };
    if (filter) change.filter = filter;
    const ref = this.nextRef();
    channel.joinRef = ref;
    this.socket?.send(
      JSON.stringify({
        topic: channel.topic,
        event: 'phx_join',
        payload: {
          config: {
            broadcast: { ack: false, self: false },
            presence: { key: '' },
            postgres_changes: [change],
            private: false,
          },
          access_token: this.token,
        },
        ref,
        join_ref: ref,
      }),
    );
  }

  private receive(data: unknown): void {
    let frame: Json;
    try {
      frame = JSON.parse(String(data)) as Json;
    } catch {
      return;
    }
    const channel = this.channels.get(String(frame.topic));
    if (!channel) return;
    const payload = (frame.payload ?? {}) as Json;
    if (frame.event === 'phx_reply' && frame.ref === channel.joinRef) {
      channel.onStatus(payload.status === 'ok' ? 'SUBSCRIBED' : 'CHANNEL_ERROR');
    } else if (frame.event === 'postgres_changes') {
      const change = (payload.data ?? {}) as Json;
      const kind = change.type ?? change.eventType;
      if (kind === 'INSERT' && change.record && typeof change.record === 'object') {
        channel.onInsert(change.record as Json);
      }
    } else if (frame.event === 'phx_error') {
      channel.onStatus('CHANNEL_ERROR');
    }
  }
}
