/**
 * The shell adapter: the only code of the page that reaches the desktop shell.
 *
 * Transports, chosen once on first use:
 * - `window.__DESKSHELL__`, injected by the shell before any page script runs (the real window);
 * - otherwise, when the page's address carries `deskshell_ws=TOKEN`, the test-only loopback
 *   WebSocket at `/__deskshell__/ws?token=TOKEN` on the page's own host and port;
 * - otherwise a transport whose every call rejects with "Desktop shell unavailable".
 *
 * WebSocket messages (JSON text frames):
 *   page → program  {"type":"invoke","id":N,"cmd":"name","args":{...}}
 *                   {"type":"emit","event":"name","payload":...}
 *   program → page  {"type":"result","id":N,"ok":true,"value":...}
 *                   {"type":"result","id":N,"ok":false,"error":"text"}
 *                   {"type":"event","event":"name","payload":...}
 *
 * Shell operations that the page calls (the `plugin:NAME|CMD` keys, their arguments and answers).
 * The program's side must offer exactly these:
 *
 *   Protected storage: secrets of the signed-in operating-system user, encrypted at rest, kept
 *   across restarts of the program. Keys are short names such as "tq_session"; values are texts.
 *     plugin:protected-storage|get     {key}          → the stored text, or null when absent
 *     plugin:protected-storage|set     {key, value}   → null
 *     plugin:protected-storage|delete  {key}          → null (absent keys are not an error)
 *   Any failure rejects with an error text; the page then keeps the secret only in memory and never
 *   falls back to web storage.
 *
 *   Log sink:        plugin:log|log          {level: 1 trace … 5 error, message}   → null
 *   Confirm dialog:  plugin:dialog|confirm   {message, title?, kind?}              → boolean
 *
 *   Notifications:   plugin:notification|is_permission_granted                      → boolean
 *                    plugin:notification|request_permission   → "granted" | "denied" | "default"
 *                    plugin:notification|notify  {title, body}                       → null
 *
 *   Updater (signed self-update; the request carries the page's Authorization header):
 *     plugin:updater|check  {headers, timeout (ms)}  → {version, currentVersion, date?, body?} or null
 *     plugin:updater|download_and_install  {version, channel, headers}  → null once installed;
 *       meanwhile the shell emits on the event name `channel` {event: "Started", data: {contentLength}},
 *       {event: "Progress", data: {chunkLength}} and {event: "Finished"}.
 *
 * Events: `listen(event, handler)` resolves to the function that ends the subscription;
 * `emit(event, payload)` fans the event out to every page through the program.
 */

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface ShellApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __DESKSHELL__?: ShellApi;
  }
}

export const SHELL_UNAVAILABLE = 'Desktop shell unavailable';
export const SHELL_CONNECTION_CLOSED = 'Desktop shell connection closed';

/** A frame the loopback WebSocket sends to the page. */
type InboundFrame =
  | { type: 'result'; id: number; ok: true; value?: unknown }
  | { type: 'result'; id: number; ok: false; error?: unknown }
  | { type: 'event'; event: string; payload?: unknown };

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/** Minimal view of the WebSocket object, so tests can hand in their own. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
}

const OPEN = 1;

/** The loopback WebSocket transport of the full-stack browser tests. */
export class WebSocketShell implements ShellApi {
  private readonly socket: SocketLike;
  private nextId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly outbox: string[] = [];
  private readonly listeners = new Map<string, Set<EventHandler>>();
  private closed = false;

  constructor(socket: SocketLike) {
    this.socket = socket;
    socket.onopen = () => {
      for (const frame of this.outbox.splice(0)) socket.send(frame);
    };
    socket.onmessage = (ev) => this.receive(ev.data);
    socket.onclose = () => this.fail(SHELL_CONNECTION_CLOSED);
    socket.onerror = () => {
      // A close event always follows; pending calls are failed there.
    };
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    if (this.closed) return Promise.reject(SHELL_CONNECTION_CLOSED);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.send({ type: 'invoke', id, cmd, args: args ?? {} });
    });
  }

  listen(event: string, handler: EventHandler): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // Wrap so that the same handler subscribed twice gets two independent subscriptions.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  }

  emit(event: string, payload?: unknown): Promise<void> {
    if (this.closed) return Promise.reject(SHELL_CONNECTION_CLOSED);
    this.send({ type: 'emit', event, payload: payload ?? null });
    return Promise.resolve();
  }

  private send(frame: object): void {
    const text = JSON.stringify(frame);
    if (this.socket.readyState === OPEN) this.socket.send(text);
    else this.outbox.push(text);
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let frame: InboundFrame;
    try {
      frame = JSON.parse(data) as InboundFrame;
    } catch {
      console.warn('[shell] unreadable frame from the program');
      return;
    }
    if (!frame || typeof frame !== 'object') return;
    if (frame.type === 'result') {
      const call = this.pending.get(frame.id);
      if (!call) return;
      this.pending.delete(frame.id);
      if (frame.ok) call.resolve(frame.value ?? null);
      else call.reject(typeof frame.error === 'string' ? frame.error : String(frame.error));
    } else if (frame.type === 'event' && typeof frame.event === 'string') {
      const set = this.listeners.get(frame.event);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler(frame.payload ?? null);
        } catch (error) {
          console.error(`[shell] handler of "${frame.event}" threw:`, error);
        }
      }
    }
  }

  private fail(reason: string): void {
    this.closed = true;
    this.outbox.length = 0;
    for (const call of this.pending.values()) call.reject(reason);
    this.pending.clear();
  }
}

const unavailableShell: ShellApi = {
  invoke: () => Promise.reject(SHELL_UNAVAILABLE),
  listen: () => Promise.reject(SHELL_UNAVAILABLE),
  emit: () => Promise.reject(SHELL_UNAVAILABLE),
};

/** The loopback address of the test transport, or none when the page was not opened with a token. */
export function loopbackSocketUrl(location: Pick<Location, 'search' | 'host' | 'protocol'>): string | null {
  const token = new URLSearchParams(location.search).get('deskshell_ws');
  if (!token) return null;
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/__deskshell__/ws?token=${encodeURIComponent(token)}`;
}

let current: ShellApi | null = null;

const LOOPBACK_TOKEN_KEY = 'deskshell_ws';

// The router drops the token from the address on its first redirect; a reload of the same tab
// must still find the loopback shell.
function loopbackUrlOfThisTab(): string | null {
  const fromAddress = loopbackSocketUrl(window.location);
  try {
    const token = new URLSearchParams(window.location.search).get(LOOPBACK_TOKEN_KEY);
    if (token) {
      sessionStorage.setItem(LOOPBACK_TOKEN_KEY, token);
      return fromAddress;
    }
    const remembered = sessionStorage.getItem(LOOPBACK_TOKEN_KEY);
    if (remembered) {
      const { host, protocol } = window.location;
      return loopbackSocketUrl({
        host,
        protocol,
        search: `?${LOOPBACK_TOKEN_KEY}=${encodeURIComponent(remembered)}`,
      });
    }
  } catch {
    // Session storage unavailable: only the address counts.
  }
  return fromAddress;
}

function chooseShell(): ShellApi {
  if (typeof window === 'undefined') return unavailableShell;
  const injected = window.__DESKSHELL__;
  if (injected && typeof injected.invoke === 'function') return injected;
  const url = loopbackUrlOfThisTab();
  if (url && typeof WebSocket === 'function') return new WebSocketShell(new WebSocket(url));
  return unavailableShell;
}

export function shell(): ShellApi {
  if (!current) current = chooseShell();
  return current;
}

/** Tests put a fake shell in place (or null to choose again on next use). */
export function setShellForTests(fake: ShellApi | null): void {
  current = fake;
}
