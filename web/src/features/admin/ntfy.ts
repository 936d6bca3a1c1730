// Phone alerts through the push-notification service; the operator's topic acts as the password.
import { STORED_KEYS } from '../../shared/stores/storedKeys';

const env = import.meta.env;
export const NTFY_URL = (
  typeof env.VITE_NTFY_URL === 'string' && env.VITE_NTFY_URL.trim() !== ''
    ? env.VITE_NTFY_URL.trim()
    : 'https://ntfy.sh'
).replace(/\/+$/, '');
const PUSH_TIMEOUT_MS = 5_000;

export function readTopic(): string {
  try {
    return (localStorage.getItem(STORED_KEYS.adminNtfyTopic) ?? '').trim();
  } catch {
    return '';
  }
}

export function saveTopic(topic: string): string {
  const clean = topic.trim();
  try {
    if (clean === '') localStorage.removeItem(STORED_KEYS.adminNtfyTopic);
    else localStorage.setItem(STORED_KEYS.adminNtfyTopic, clean);
  } catch {
    // Kept for this visit only.
  }
  return clean;
}

export interface Push {
  title: string;
  body: string;
  priority?: string;
  tags?: string[];
  click?: string;
}

/** Header values must be Latin-1; anything else travels as an RFC 2047 encoded word. */
export function headerText(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (/^[\u0000-\u00ff]*$/.test(text)) return text;
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return `=?UTF-8?B?${btoa(binary)}?=`;
}

/** True when the service took the push; never throws. */
export async function sendPush(push: Push, fetchImpl: typeof fetch = fetch): Promise<boolean> {
  const topic = readTopic();
  if (!topic) return false;
  try {
    const headers: Record<string, string> = { Title: headerText(push.title) };
    if (push.priority) headers.Priority = push.priority;
    if (push.tags && push.tags.length > 0) headers.Tags = push.tags.join(',');
    if (push.click) headers.Click = push.click;
    const response = await fetchImpl(`${NTFY_URL}/${encodeURIComponent(topic)}`, {
      method: 'POST',
      headers,
      body: push.body,
      signal: AbortSignal.timeout(PUSH_TIMEOUT_MS),
    });
    return response.ok;
  } catch {
    return false;
  }
}
