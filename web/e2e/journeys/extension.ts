// A scripted companion extension for journeys through the real program: it finds the bridge through
// GET /config with its chrome-extension:// origin, opens the WebSocket, authenticates with the secret
// and answers each request the way the extension does (or fails, or stays silent, as scripted). It
// records every message the bridge sends it.
import { createHash } from 'node:crypto';
import { request } from 'node:http';

import { expect } from 'vitest';
import WebSocket from 'ws';

export const EXTENSION_ID = 'bhjdkmlepnkaoinpfgcbhjdkmlepnkao';
export const EXTENSION_ORIGIN = `chrome-extension://${EXTENSION_ID}`;

export type Message = Record<string, unknown> & { action?: string; requestId?: string };

/** How one request action is answered. */
export type Script =
  | { kind: 'canned'; extra?: Record<string, unknown> }
  | { kind: 'reply'; fields: Record<string, unknown> }
  // No answer at all: the request waits for its time-out.
  | { kind: 'never' }
  // The connection ends while the request is open: the bridge answers for the extension.
  | { kind: 'drop' };

export const canned = (extra?: Record<string, unknown>): Script => ({ kind: 'canned', extra });
/** The extension stopped at `stage` and says why. */
export const failure = (stage: string, error: string): Script => ({
  kind: 'reply',
  fields: { success: false, stage, error },
});
export const never: Script = { kind: 'never' };
export const drop: Script = { kind: 'drop' };

const REPLY_ACTIONS: Record<string, string> = { updatePrice: 'priceUpdateComplete', ping: 'pong' };
export const replyActionFor = (action: string) => REPLY_ACTIONS[action] ?? `${action}Complete`;

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
const textOf = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The marketplace id the extension gives a post of this listing: digits, the same for the same listing. */
export function marketplaceIdFor(listingId: string): string {
  const n = createHash('sha256').update(listingId).digest().readUInt32BE(0) % 100_000_000;
  return `7${String(n).padStart(8, '0')}`;
}

/** What a working extension answers to each request of the protocol. */
export function cannedReply(req: Message): Record<string, unknown> {
  switch (req.action) {
    case 'postViaComposer': {
      const listing = (req.listing ?? {}) as Record<string, unknown>;
      const id = marketplaceIdFor(textOf(listing.id) || 'listing');
      return {
        success: true,
        listing_id: id,
        facebook_post_url: `https://www.facebook.com/marketplace/item/${id}/`,
        photo_ids: texts(req.photo_urls).map((_, i) => `photo-${i + 1}`),
      };
    }
    case 'uploadMarketplacePhotos': {
      const urls = texts(req.photo_urls);
      return {
        success: true,
        listing_id: textOf(req.listing_id),
        uploaded: urls.length,
        photo_ids: urls.map((_, i) => `upload-${i + 1}`),
      };
    }
    case 'cancelPost':
      return { success: true, cancelled: true, reason: textOf(req.reason) };
    case 'delete': {
      const ids = texts(req.facebookPostIds);
      return {
        success: true,
        deletedCount: ids.length,
        results: ids.map((id) => ({ facebookPostId: id, success: true })),
      };
    }
    case 'updatePrice':
      return { success: true, listingId: textOf(req.listingId), newPrice: req.newPrice };
    case 'markSold':
    case 'renew':
      return { success: true, listingId: textOf(req.listingId) };
    case 'checkFbSession':
      return { success: true, loggedIn: true };
    case 'sync': {
      const listings = texts(req.knownIds).map((id) => ({
        facebookPostId: id,
        title: `Listing ${id}`,
        price: '$350,000',
        status: 'active',
      }));
      return { success: true, count: listings.length, listings };
    }
    case 'fetchConversations':
      return {
        success: true,
        conversations: [
          { id: 't-1', buyerName: 'Jordan Buyer', lastMessage: 'Is this still available?', unread: true },
          { id: 't-2', buyerName: 'Sam Seeker', lastMessage: 'Can I see it Saturday?', unread: false },
        ],
      };
    case 'fetchThread':
      return {
        success: true,
        threadId: textOf(req.threadId),
        messages: [
          { fromBuyer: true, text: 'Is this still available?' },
          { fromBuyer: false, text: 'Yes, it is.' },
        ],
      };
    default:
      return { success: true };
  }
}

function getJson(port: number, path: string, origin: string): Promise<Record<string, unknown>> {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, headers: { Origin: origin } }, (res) => {
      let body = '';
      res.on('data', (c: Buffer) => (body += c.toString()));
      res.on('end', () => {
        try {
          resolve(JSON.parse(body) as Record<string, unknown>);
        } catch {
          reject(new Error(`${path} answered ${res.statusCode}: ${body}`));
        }
      });
    });
    req.on('error', reject);
    req.end();
  });
}

export class ScriptedExtension {
  readonly received: Message[] = [];
  private readonly scripts = new Map<string, Script>();
  private socket: WebSocket | null = null;

  /** Every request (with a requestId) of that action, in order. */
  requests(action: string): Message[] {
    return this.received.filter((m) => m.action === action && typeof m.requestId === 'string');
  }

  script(action: string, script: Script): void {
    this.scripts.set(action, script);
  }

  /** Back to answering every action as a working extension does. */
  reset(): void {
    this.scripts.clear();
  }

  get connected(): boolean {
    return this.socket?.readyState === WebSocket.OPEN;
  }

  /** Discovery, handshake, authentication; resolves on the bridge's welcome. */
  async connect(port: number): Promise<void> {
    const config = await getJson(port, '/config', EXTENSION_ORIGIN);
    const secret = config.auth_secret;
    if (typeof secret !== 'string') throw new Error(`/config carried no secret: ${JSON.stringify(config)}`);
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: EXTENSION_ORIGIN });
    this.socket = ws;
    const welcomed = new Promise<void>((resolve, reject) => {
      ws.once('error', reject);
      ws.once('close', () => reject(new Error('the bridge closed before its welcome')));
      ws.on('message', (data, binary) => {
        if (binary) return;
        let m: Message;
        try {
          m = JSON.parse(String(data)) as Message;
        } catch {
          return;
        }
        this.received.push(m);
        if (m.action === 'connected') resolve();
        this.onMessage(ws, m);
      });
    });
    await new Promise<void>((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    ws.send(JSON.stringify({ action: 'authenticate', secret, protocolVersion: 1, extVersion: '1.0.0' }));
    await welcomed;
  }

  private onMessage(ws: WebSocket, m: Message): void {
    if (typeof m.action !== 'string') return;
    if (typeof m.requestId !== 'string') {
      if (m.action === 'ping') ws.send(JSON.stringify({ action: 'pong' }));
      return;
    }
    const script = this.scripts.get(m.action) ?? canned();
    const action = replyActionFor(m.action);
    switch (script.kind) {
      case 'never':
        return;
      case 'drop':
        ws.terminate();
        return;
      case 'reply':
        ws.send(JSON.stringify({ ...script.fields, action, requestId: m.requestId }));
        return;
      case 'canned':
        // A working extension reports its steps while it posts.
        if (m.action === 'postViaComposer')
          ws.send(
            JSON.stringify({
              action: 'postViaComposerProgress',
              step: 'publish',
              status: 'done',
              detail: 'listing published',
            }),
          );
        ws.send(JSON.stringify({ ...cannedReply(m), ...script.extra, action, requestId: m.requestId }));
    }
  }

  /** Waits until `count` requests of that action have arrived; the last of them. */
  async waitForRequest(action: string, count = 1): Promise<Message> {
    await expect.poll(() => this.requests(action).length).toBeGreaterThanOrEqual(count);
    return this.requests(action)[count - 1]!;
  }

  close(): void {
    this.socket?.terminate();
    this.socket = null;
  }
}
