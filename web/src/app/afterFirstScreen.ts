// The page's start-up work that its first screen does not need: the tracer provider, the outbox and its
// pump, and the posting engine behind the banner and the background runners. A chunk of its own.
import { startOutboxPump } from '../shared/outbox/install';
import { loadTracing } from '../shared/telemetry/tracing';
import { installPostingEngine } from './postingWiring';

export function startAfterFirstScreen(): void {
  void loadTracing();
  startOutboxPump();
  installPostingEngine();
}
