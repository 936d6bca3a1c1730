// Browser tracing: spans are not exported anywhere; they exist to give every command call and every
// request to our backends a W3C trace context.
import { context, propagation, SpanStatusCode, trace, type Attributes } from '@opentelemetry/api';

import { APP_VERSION, getApplicationServerUrl, getBackendProjectUrl } from '../config/settings';

export const SERVICE_NAME = 'tq-react';
const LOOPBACK_RE = /^https?:\/\/127\.0\.0\.1(:\d+)?(\/|$)/;

function hostOf(url: string): string | null {
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

/** True for addresses whose requests carry trace headers: our two backends and loopback services. */
export function carriesTraceHeaders(url: string): boolean {
  if (LOOPBACK_RE.test(url)) return true;
  const host = hostOf(url);
  if (!host) return false;
  return [getBackendProjectUrl(), getApplicationServerUrl()].some(
    (base) => base !== '' && hostOf(base) === host,
  );
}

// The tracer provider and its instrumentations are a chunk of their own, so that the first screen paints
// without them: it loads with the page's later start-up work or with the first span, whichever comes first.
let wanted = false;
let provider: Promise<void> | null = null;
let registered = false;

/** Tracing from now on: every span waits for the tracer provider. */
export function initTracing(): void {
  wanted = true;
}

/** Loads and registers the tracer provider once tracing is wanted. */
export function loadTracing(): Promise<void> {
  if (!wanted) return Promise.resolve();
  provider ??= import('./tracingProvider')
    .then((m) => m.registerTracing())
    .catch((error: unknown) => console.warn('[otel] tracing unavailable:', error))
    .finally(() => {
      registered = true;
    });
  return provider;
}

/**
 * Runs `callback` inside a new span and hands it the span's `traceparent` (empty when tracing is off).
 * A thrown error marks the span as failed and is rethrown; the span ends in every case.
 */
export async function withSpan<T>(
  name: string,
  attributes: Attributes | undefined,
  callback: (traceparent: string) => Promise<T> | T,
): Promise<T> {
  if (wanted && !registered) await loadTracing();
  const tracer = trace.getTracer(SERVICE_NAME, APP_VERSION);
  const span = tracer.startSpan(name, attributes ? { attributes } : undefined);
  const ctx = trace.setSpan(context.active(), span);
  const carrier: Record<string, string> = {};
  propagation.inject(ctx, carrier);
  try {
    return await context.with(ctx, () => callback(carrier.traceparent ?? ''));
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    span.recordException(error instanceof Error ? error : message);
    span.setStatus({ code: SpanStatusCode.ERROR, message });
    throw error;
  } finally {
    span.end();
  }
}
