// The command facade, its contracts and the schema library behind them are a chunk of their own: the
// screens the page starts on reach it through here, so they paint without it and their first call loads it.
import type { ipc_api } from './api';

export type IpcApi = typeof ipc_api;

export function loadIpcApi(): Promise<IpcApi> {
  return import('./api').then((m) => m.ipc_api);
}
