// The conversation records as the extension reports them, and the time texts of the list and thread.

export interface ListingMatch {
  address?: string;
  price?: number;
  mlsId?: string;
  photoUrl?: string;
}

export interface Conversation {
  id: string;
  buyerName?: string;
  buyerAvatar?: string;
  lastMessage?: string;
  lastMessageTime?: unknown;
  unread?: boolean;
  listingMatch?: ListingMatch;
}

export interface ThreadMessage {
  id?: string;
  sender?: string;
  text?: string;
  timestamp?: unknown;
}

export const MESSENGER_URL = 'https://www.messenger.com';
export const DAY_MS = 86_400_000;

export function messengerThreadUrl(threadId: string): string {
  return `${MESSENGER_URL}/t/${encodeURIComponent(threadId)}`;
}

/**
 * Milliseconds of a time the extension reports: a number or numeric text (seconds when it is too small
 * to be milliseconds), or a date text. NaN when unreadable.
 */
export function toMillis(value: unknown): number {
  let n = Number.NaN;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value.trim() !== '') {
    n = Number(value);
    if (Number.isNaN(n)) n = Date.parse(value);
  }
  if (!Number.isFinite(n)) return Number.NaN;
  return n < 100_000_000_000 ? n * 1000 : n;
}

export function sortKey(value: unknown): number {
  const ms = toMillis(value);
  return Number.isNaN(ms) ? 0 : ms;
}

const clock = (at: Date) => at.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });

export function rowTime(value: unknown, now: number = Date.now()): string {
  const ms = toMillis(value);
  if (Number.isNaN(ms)) return value === undefined || value === null ? '' : String(value);
  const at = new Date(ms);
  const days = Math.floor((now - ms) / DAY_MS);
  if (days === 0) return clock(at);
  if (days === 1) return 'Yesterday';
  if (days >= 2 && days <= 6) return at.toLocaleDateString('en-US', { weekday: 'short' });
  return at.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}

export function messageTime(value: unknown): string {
  const ms = toMillis(value);
  return Number.isNaN(ms) ? '' : clock(new Date(ms));
}

export function dayLabel(value: unknown, now: number = Date.now()): string {
  const ms = toMillis(value);
  if (Number.isNaN(ms)) return '';
  const days = Math.floor((now - ms) / DAY_MS);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  return new Date(ms).toLocaleDateString('en-US', { weekday: 'long', month: 'short', day: 'numeric' });
}

export function calendarDay(value: unknown): string {
  const ms = toMillis(value);
  return Number.isNaN(ms) ? '' : new Date(ms).toDateString();
}

export function dollars(price: unknown): string {
  const n = typeof price === 'number' ? price : Number(price);
  if (!Number.isFinite(n)) return '';
  return n.toLocaleString('en-US', { style: 'currency', currency: 'USD', maximumFractionDigits: 0 });
}

export function initials(name: string | undefined): string {
  return (name ?? '')
    .split(' ')
    .filter((w) => w !== '')
    .map((w) => w[0]!.toUpperCase())
    .slice(0, 2)
    .join('');
}

/** Reads the extension's list defensively: only entries with a text id are kept. */
export function readConversations(value: unknown): Conversation[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (c): c is Conversation => !!c && typeof c === 'object' && typeof (c as { id?: unknown }).id === 'string',
  );
}
