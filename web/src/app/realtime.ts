import type { RealtimeChannels } from './sessionWiring';

// The appointments and release-notice channels join here once they exist; until then the session
// wiring drives this quiet stand-in.
export const realtimeChannels: RealtimeChannels = {
  start: async () => {},
  stop: () => {},
  updateToken: () => {},
};
