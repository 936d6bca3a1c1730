// What a feedback submission carries, with the diagnostics scrubbed of contact details.
import { APP_VERSION } from '../../shared/config/settings';
import { STORED_KEYS } from '../../shared/stores/storedKeys';

export const FEEDBACK_TYPES = [
  {
    id: 'bug',
    label: 'Bug',
    hint: "Something broke or doesn't work right",
    placeholder: 'What happened? What did you expect? Steps to reproduce, if you have them.',
  },
  {
    id: 'feature-request',
    label: 'Feature request',
    hint: 'Something you wish the app could do',
    placeholder: 'What would you like the app to do?',
  },
  { id: 'question', label: 'Question', hint: 'How do I…?', placeholder: "What's the question?" },
  {
    id: 'praise',
    label: 'Praise',
    hint: 'Something you like — keep it coming',
    placeholder: 'What did you like?',
  },
] as const;

export type FeedbackType = (typeof FEEDBACK_TYPES)[number]['id'];

export const MESSAGE_LIMIT = 4000;
export const MESSAGE_WARN_AT = 3600;
const RECENT_ERROR_LIMIT = 1000;
const LOG_LINES = 20;
const LOG_LINE_LIMIT = 300;

const EMAIL = /[\w.+-]+@[\w-]+\.[\w.-]+/g;
const PHONE = /\+?\d[\d\s().-]{8,}/g;
const ADDRESS = /\b\d{3,5}\s+[A-Z][a-zA-Z]+(?:\s+[A-Z][a-zA-Z]+){0,3}\s+(?:St|Ave|Rd|Dr|Blvd|Ln|Way|Ct)\b/gi;

export function redact(text: string): string {
  // A phone run may end in the space before the next word; that space stays.
  return text
    .replace(EMAIL, '[email]')
    .replace(PHONE, (run) => `[phone]${run.slice(run.trimEnd().length)}`)
    .replace(ADDRESS, '[address]');
}

export interface DiagnosticsSources {
  platform?: string;
  userAgent?: string;
  path?: string;
  language?: string;
  recentError?: string | null;
  logLines?: readonly string[];
}

export interface FeedbackDiagnostics {
  app_version: string;
  os: string;
  user_agent: string;
  url: string;
  language: string;
  recent_error?: string;
  log_tail?: string[];
}

export function buildDiagnostics(src: DiagnosticsSources): FeedbackDiagnostics {
  const out: FeedbackDiagnostics = {
    app_version: APP_VERSION,
    os: src.platform || 'unknown',
    user_agent: src.userAgent || 'unknown',
    url: src.path || '/',
    language: src.language || 'unknown',
  };
  // Scrub before cutting, so a cut never leaves half an address that the patterns miss.
  if (src.recentError) out.recent_error = redact(src.recentError).slice(0, RECENT_ERROR_LIMIT);
  if (src.logLines && src.logLines.length > 0) {
    out.log_tail = src.logLines.slice(-LOG_LINES).map((l) => redact(l).slice(0, LOG_LINE_LIMIT));
  }
  return out;
}

export function buildFeedbackParams(input: {
  accessToken: string;
  type: FeedbackType;
  message: string;
  includeDiagnostics: boolean;
  platform?: string;
  diagnostics?: () => FeedbackDiagnostics;
}): Record<string, unknown> {
  const params: Record<string, unknown> = {
    access_token: input.accessToken,
    type: input.type,
    message: input.message.trim(),
    include_diagnostics: input.includeDiagnostics,
    app_version: APP_VERSION,
  };
  if (input.platform) params.os = input.platform;
  if (input.includeDiagnostics && input.diagnostics) params.diagnostics = input.diagnostics();
  return params;
}

/** The page's last uncaught error, as the start-up capture recorded it. */
export function readRecentError(storage: Storage = localStorage): string | null {
  try {
    const raw = storage.getItem(STORED_KEYS.lastJsError);
    if (!raw) return null;
    const record = JSON.parse(raw) as { message?: unknown };
    return typeof record?.message === 'string' ? record.message : null;
  } catch {
    return null;
  }
}
