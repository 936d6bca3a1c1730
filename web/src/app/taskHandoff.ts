/**
 * React's scheduler hands each slice of work to the next task through a MessageChannel unless the page
 * has `setImmediate`. The desktop web view carries every MessageChannel message through its network
 * process and back (four IPC messages a task), so each render cost a round trip between processes. A
 * message the window posts to itself stays in the page and is not clamped as nested timeouts are.
 *
 * Imported before anything else: the scheduler reads `setImmediate` once, as its module starts.
 */

const HANDOFF = 'tq-next-task';

type Task = () => void;

export function installTaskHandoff(target: Window & typeof globalThis = window): void {
  const scope = target as unknown as { setImmediate?: (task: Task) => unknown };
  if (typeof scope.setImmediate === 'function') return;
  const queue: Task[] = [];
  target.addEventListener('message', (event: MessageEvent) => {
    if (event.source !== target || event.data !== HANDOFF) return;
    event.stopImmediatePropagation();
    queue.shift()?.();
  });
  scope.setImmediate = (task: Task) => {
    queue.push(task);
    target.postMessage(HANDOFF, '*');
  };
}

installTaskHandoff();
