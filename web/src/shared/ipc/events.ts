import { shell, type Unlisten } from './shell';

/** Listens to one program event; resolves to the function that ends the subscription. */
export function subscribeEvent<T = unknown>(
  event: string,
  callback: (payload: T) => void,
): Promise<Unlisten> {
  return shell().listen(event, (payload) => callback(payload as T));
}

/** Sends an event that every page (this one included) receives through the program. */
export function emitEvent(event: string, payload?: unknown): Promise<void> {
  return shell().emit(event, payload);
}
