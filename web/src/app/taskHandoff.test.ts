import { installTaskHandoff } from './taskHandoff';

type Posted = { data: unknown; source: unknown };

// A window stand-in whose posted messages arrive as a real window's do: later, from itself.
function fakeWindow() {
  const events = new EventTarget();
  const target = {
    addEventListener: events.addEventListener.bind(events),
    dispatch(message: Posted) {
      events.dispatchEvent(Object.assign(new Event('message'), message));
    },
    postMessage(data: unknown) {
      setTimeout(() => target.dispatch({ data, source: target }), 0);
    },
  } as unknown as Window &
    typeof globalThis & { setImmediate?: (task: () => void) => void } & {
      dispatch(message: Posted): void;
    };
  return target;
}

describe('installTaskHandoff', () => {
  it('runs each task in a later task of its own, in the order given', async () => {
    const win = fakeWindow();
    installTaskHandoff(win);
    const ran: string[] = [];
    win.setImmediate?.(() => ran.push('a'));
    win.setImmediate?.(() => ran.push('b'));
    expect(ran).toEqual([]);
    await vi.waitFor(() => expect(ran).toEqual(['a', 'b']));
  });

  it.each([
    { what: 'another window', data: 'tq-next-task', fromItself: false },
    { what: 'itself with another message', data: 'hello', fromItself: true },
  ])('a message from $what runs nothing', ({ data, fromItself }) => {
    const win = fakeWindow();
    installTaskHandoff(win);
    const task = vi.fn();
    win.setImmediate?.(task);
    win.dispatch({ data, source: fromItself ? win : {} });
    expect(task).not.toHaveBeenCalled();
  });

  it('keeps a setImmediate the page already has', () => {
    const win = fakeWindow();
    const own = vi.fn();
    (win as { setImmediate?: unknown }).setImmediate = own;
    installTaskHandoff(win);
    expect(win.setImmediate).toBe(own);
  });
});
