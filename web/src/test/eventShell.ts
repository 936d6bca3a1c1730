// The shell as the real window offers it to code that only listens: listeners by event name, and the
// test sends what the window would.
import { setShellForTests } from '../shared/ipc/shell';

export function installEventShell(): { send: (event: string, payload: unknown) => void } {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  setShellForTests({
    invoke: () => Promise.reject(new Error('not used')),
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
    emit: () => Promise.resolve(),
  });
  return {
    send: (event, payload) => {
      for (const h of handlers.get(event) ?? []) h(payload);
    },
  };
}
