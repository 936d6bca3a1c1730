// Browser tracing: spans are not exported anywhere; they exist to give every command call and every
// request to our backends a W3C trace context.
import { context, propagation, SpanStatusCode, trace, type Attributes } from '@opentelemetry/api';
import { W3CTraceContextPropagator } from '@opentelemetry/core';
import { registerInstrumentations } from '@opentelemetry/instrumentation';
import { DocumentLoadInstrumentation } from '@opentelemetry/instrumentation-document-load';
import { FetchInstrumentation } from '@opentelemetry/instrumentation-fetch';
import { resourceFromAttributes } from '@opentelemetry/resources';
import {
  ParentBasedSampler,
  TraceIdRatioBasedSampler,
  WebTracerProvider,
} from '@opentelemetry/sdk-trace-web';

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

// The backends' addresses become known only after get-config, so the pattern asks at match time.
class TracedUrlPattern extends RegExp {
  constructor() {
    super('$^');
  }
  override [Symbol.match](url: string): RegExpMatchArray | null {
    return carriesTraceHeaders(url)
      ? (Object.assign([url], { index: 0, input: url }) as RegExpMatchArray)
      : null;
  }
}

let initialised = false;

export function initTracing(): void {
  if (initialised) return;
  initialised = true;
  const provider = new WebTracerProvider({
    resource: resourceFromAttributes({
      'service.name': SERVICE_NAME,
      'service.version': APP_VERSION,
      'deployment.environment': 'production',
    }),
    sampler: new ParentBasedSampler({ root: new TraceIdRatioBasedSampler(0.1) }),
    spanProcessors: [],
  });
  provider.register({ propagator: new W3CTraceContextPropagator() });
  registerInstrumentations({
    instrumentations: [
      new DocumentLoadInstrumentation(),
      new FetchInstrumentation({
        propagateTraceHeaderCorsUrls: [new TracedUrlPattern()],
        clearTimingResources: true,
      }),
    ],
  });
  console.info(
    '[otel] initialized — service:',
    SERVICE_NAME,
    'version:',
    APP_VERSION,
    'endpoint:',
    '(console only, no API key set)',
  );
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
