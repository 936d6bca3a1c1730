// The page's tracer provider: a sampled W3C trace context for every span, and the same context on
// fetches to our backends and loopback services. Loaded by `initTracing`.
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

import { APP_VERSION } from '../config/settings';
import { carriesTraceHeaders, SERVICE_NAME } from './tracing';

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

export function registerTracing(): void {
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
