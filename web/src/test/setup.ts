import '@testing-library/jest-dom/vitest';

import { configure } from '@testing-library/react';
import { afterEach } from 'vitest';

import { takeContractDrift } from './fakeShell';

// Whole-page renders can take several seconds on a loaded two-core machine.
configure({ asyncUtilTimeout: 15_000 });

// Page renders wire the realtime channels to the configured backend; unit tests must never open a
// socket to it. A test that needs a realtime peer hands its own WebSocket class in.
class InertWebSocket extends EventTarget {
  readyState = 0;
  onopen: unknown = null;
  onmessage: unknown = null;
  onclose: unknown = null;
  onerror: unknown = null;
  send(): void {}
  close(): void {
    this.readyState = 3;
  }
}
Object.defineProperty(globalThis, 'WebSocket', { value: InertWebSocket, writable: true, configurable: true });

// A fake shell that answered what the program never would fails the test that used it.
afterEach(() => {
  const drift = takeContractDrift();
  if (drift.length > 0) throw new Error(drift.join('\n'));
});
