// A scripted stand-in for the desktop shell: records every call and answers from handlers, or
// leaves a call pending until the test settles it.
import type { EventHandler, ShellApi, Unlisten } from '../shared/ipc/shell';
import { contractIssues, driftMessage, fakeSite, unwrapAnswer as unwrap } from './contract';

export { malformed } from './contract';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

type Handler = (args: Record<string, unknown> | undefined, call: RecordedCall) => unknown;

/** Marks a handler's answer as "leave pending": the test settles the call itself. */
export const PENDING = Symbol('pending');

const drift: string[] = [];
/** Runs `fn` in a later task, also while a test holds the timers still: the program keeps its own pace. */
function inLaterTask(fn: () => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    fn();
  };
  channel.port2.postMessage(null);
}

/** The drifted answers that handlers gave since the last call; the test setup fails a test on them. */
export function takeContractDrift(): string[] {
  return drift.splice(0);
}

export class FakeShell implements ShellApi {
  readonly calls: RecordedCall[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<EventHandler>>();

  /** Answers `cmd` with the handler's value; a thrown value becomes the rejection (like the shell's text). */
  on(cmd: string, handler: Handler | unknown): this {
    const site = fakeSite();
    if (typeof handler !== 'function') {
      const answer = unwrap(handler);
      const issues = answer.checked && handler !== PENDING ? contractIssues(cmd, answer.value) : [];
      if (issues.length > 0) throw new Error(driftMessage(cmd, site, issues));
      this.handlers.set(cmd, () => answer.value);
      return this;
    }
    this.handlers.set(cmd, (args, call) => {
      const answer = (handler as Handler)(args, call);
      if (answer === PENDING) return answer;
      const check = (given: unknown) => {
        const answer = unwrap(given);
        const issues = answer.checked ? contractIssues(cmd, answer.value) : [];
        if (issues.length > 0) drift.push(driftMessage(cmd, site, issues));
        return answer.value;
      };
      // Plain answers stay synchronous, so that the test's timing is what it was.
      return answer instanceof Promise ? answer.then(check) : check(answer);
    });
    return this;
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call: RecordedCall = { cmd, args, resolve, reject };
      this.calls.push(call);
      const handler = this.handlers.get(cmd);
      if (!handler) {
        reject(`Command ${cmd} not found`);
        return;
      }
      try {
        const answer = handler(args, call);
        if (answer === PENDING) return;
        Promise.resolve(answer).then(resolve, reject);
      } catch (error) {
        reject(error);
      }
    });
  }

  listen(event: string, handler: EventHandler): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry: EventHandler = (p) => handler(p);
    set.add(entry);
    return Promise.resolve(() => set.delete(entry));
  }

  /** Like the program, which posts the fan-out to its main loop: the listeners hear it in a later task. */
  emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
    return new Promise((resolve) =>
      inLaterTask(() => {
        this.fire(event, payload);
        resolve();
      }),
    );
  }

  /** Delivers a program event to the page. */
  fire(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload ?? null);
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
