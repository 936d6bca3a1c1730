import { trace } from '@opentelemetry/api';

import { initTracing, loadTracing, withSpan } from './tracing';

const TRACEPARENT = /^00-[0-9a-f]{32}-[0-9a-f]{16}-0[01]$/;

beforeAll(() => vi.spyOn(console, 'info').mockImplementation(() => {}));
afterAll(() => trace.disable());

// In this order: tracing is wanted from the second test on.
describe('spans', () => {
  it('carry no trace context while tracing is not wanted, and no provider loads', async () => {
    await loadTracing();
    await expect(withSpan('user.invoke.a', undefined, (traceparent) => traceparent)).resolves.toBe('');
  });

  it('begun right after tracing is wanted wait for the provider and carry a trace context', async () => {
    initTracing();
    const [first, second] = await Promise.all([
      withSpan('user.invoke.a', undefined, (traceparent) => traceparent),
      withSpan('user.invoke.b', undefined, (traceparent) => traceparent),
    ]);
    expect(first).toMatch(TRACEPARENT);
    expect(second).toMatch(TRACEPARENT);
    expect(first).not.toBe(second);
  });

  it('still end and rethrow when their callback fails', async () => {
    await expect(
      withSpan('user.invoke.c', undefined, () => {
        throw new Error('boom');
      }),
    ).rejects.toThrow('boom');
  });
});
