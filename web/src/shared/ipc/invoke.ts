// The two invoke wrappers. Every call goes through a span whose W3C context travels with the call.
import type { z } from 'zod';

import { addBreadcrumb, trackEvent } from '../telemetry/reliability';
import { withSpan } from '../telemetry/tracing';
import {
  command_contracts,
  stripNulls,
  type ContractedCommand,
  type ContractParams,
  type ContractResult,
} from './contracts';
import { shell } from './shell';
import { IpcContractViolation, type ContractIssue, type ContractSide } from './violation';

// The program's span parenting reads this key (login, refresh_token, sync_via_extension); commands
// that take no trace context ignore it.
export const TRACE_CONTEXT_KEY = 'traceparent';

export type CommandArgs = Record<string, unknown>;

/** Kebab-case page names become the program's snake-case names. */
export function toCommandName(command: string): string {
  return command.replace(/-/g, '_');
}

function withTraceContext(args: CommandArgs | undefined, traceparent: string): CommandArgs | undefined {
  if (!traceparent) return args;
  return { ...(args ?? {}), [TRACE_CONTEXT_KEY]: traceparent };
}

export async function invoke_command<T = unknown>(command: string, args?: CommandArgs): Promise<T> {
  try {
    return await withSpan(
      `user.invoke.${command}`,
      { 'rpc.system': 'deskshell', 'rpc.method': command },
      (traceparent) =>
        shell().invoke(toCommandName(command), withTraceContext(args, traceparent)) as Promise<T>,
    );
  } catch (error) {
    console.error(`[Deskshell] Command "${command}" failed:`, error);
    throw error;
  }
}

function toIssues(error: z.ZodError): ContractIssue[] {
  return error.issues.map((issue) => ({
    path: issue.path.map((part) => (typeof part === 'number' ? part : String(part))),
    message: issue.message,
    code: String(issue.code),
  }));
}

function reportViolation(violation: IpcContractViolation): void {
  const first = violation.issues[0];
  const data = {
    command: violation.command,
    side: violation.side,
    errorPath: first ? first.path.join('.') : '',
    errorMessage: first ? first.message : '',
    issueCount: violation.issues.length,
  };
  try {
    addBreadcrumb({
      category: 'ipc',
      level: 'error',
      message: `Contract violation: ${violation.command}`,
      data,
    });
  } catch (error) {
    console.warn('[contractInvoke] breadcrumb failed:', error);
  }
  try {
    trackEvent('ipc_contract_violation', data);
  } catch (error) {
    console.warn('[contractInvoke] analytics event failed:', error);
  }
}

function violation(
  command: string,
  side: ContractSide,
  error: z.ZodError,
  actual: unknown,
): IpcContractViolation {
  return new IpcContractViolation(command, side, toIssues(error), actual);
}

export async function contractInvoke<C extends ContractedCommand>(
  command: C,
  args?: ContractParams<C>,
): Promise<ContractResult<C>> {
  const contract = command_contracts[command];
  let validArgs: CommandArgs | undefined;
  if (contract.params) {
    const parsed = contract.params.safeParse(args ?? {});
    if (!parsed.success) {
      const v = violation(command, 'params', parsed.error, args);
      console.error(`[contractInvoke] params violation for "${command}":`, v);
      reportViolation(v);
      throw v;
    }
    validArgs = parsed.data as CommandArgs;
  }

  const raw = await withSpan(
    `user.invoke.${command}`,
    { 'rpc.system': 'deskshell', 'rpc.method': command, 'rpc.contracted': true },
    async (traceparent) => {
      try {
        return await shell().invoke(toCommandName(command), withTraceContext(validArgs, traceparent));
      } catch (error) {
        console.error(`[contractInvoke] transport error for "${command}":`, error);
        throw error;
      }
    },
  );

  const parsed = contract.response.safeParse(stripNulls(raw));
  if (!parsed.success) {
    const v = violation(command, 'response', parsed.error, raw);
    console.error(`[contractInvoke] response violation for "${command}":`, v);
    reportViolation(v);
    throw v;
  }
  return parsed.data as ContractResult<C>;
}
