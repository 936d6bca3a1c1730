import { useEffect, useRef, useState } from 'react';

import { useAuth } from '../auth/AuthProvider';
import { ipc_api } from '../ipc/api';
import { useListingsStore } from '../stores/listingsStore';
import { eventLogger } from '../telemetry/eventLogger';
import { ListingsSync } from './listingsSync';

type Toast = (message: string, type: 'error') => void;
type AuthRetry = <T>(call: (accessToken: string) => Promise<T>) => Promise<T>;

/** Runs the listings loaders for the signed-in user; they stop at sign-out. */
export function useListingsSync(toast: Toast): void {
  const { user, accessToken, withAuthRetry } = useAuth();
  const latest = useRef<{ toast: Toast; withAuthRetry: AuthRetry }>({ toast, withAuthRetry });
  useEffect(() => {
    latest.current = { toast, withAuthRetry };
  }, [toast, withAuthRetry]);
  const [sync] = useState(
    () =>
      new ListingsSync({
        store: () => useListingsStore.getState(),
        fetchListings: (params, timeoutMs) => ipc_api.fetchListings(params, { timeoutMs }),
        fetchFacebookListings: (params, timeoutMs) => ipc_api.fetchFacebookListings(params, { timeoutMs }),
        lookupContacts: (queries) => ipc_api.lookupListingAgentContacts(queries),
        withAuthRetry: (call) => latest.current.withAuthRetry(call),
        toast: (message, type) => latest.current.toast(message, type),
        capture: (scope, error, context) => eventLogger.captureError(scope, error, context),
      }),
  );
  const userId = user && accessToken ? user.id : null;
  useEffect(() => {
    if (userId) sync.start(userId);
    else sync.stop();
  }, [sync, userId]);
  useEffect(() => () => sync.stop(), [sync]);
}
