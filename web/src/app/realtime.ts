import { getBackendProjectUrl } from '../shared/config/settings';
import { desktopNotifications } from '../shared/ipc/plugins';
import { RealtimeChannels as Channels } from '../shared/background/realtimeChannels';
import { useLeadsStore, type AppointmentForLead } from '../shared/leads/leadsStore';
import { dispatchSignal } from '../shared/stores/storedKeys';
import { eventLogger } from '../shared/telemetry/eventLogger';
import type { RealtimeChannels } from './sessionWiring';

type AppointmentSink = (appointment: Record<string, unknown>) => unknown;
// Bookings become Pipeline leads.
let appointmentSink: AppointmentSink | null = (appointment) =>
  useLeadsStore.getState().addFromAppointment(appointment as unknown as AppointmentForLead);

/** The Pipeline's store hands in its `addFromAppointment` here. */
export function installAppointmentSink(sink: AppointmentSink | null): void {
  appointmentSink = sink;
}

const channels = new Channels({
  projectUrl: getBackendProjectUrl,
  fetch: (url, init) => fetch(url, init),
  log: (action, category, entityId, metadata) => eventLogger.log(action, category, entityId, metadata),
  notifications: desktopNotifications,
  addFromAppointment: () => appointmentSink,
  dispatch: dispatchSignal,
  storage: localStorage,
  now: () => new Date(),
});

// Both channels follow the wired session: started with it, handed each new token, stopped with it.
export const realtimeChannels: RealtimeChannels = {
  start: async (session) => {
    if (!getBackendProjectUrl()) return;
    channels.startAppointmentsChannel(session);
    channels.startReleaseChannel(session);
  },
  stop: () => {
    channels.stopAppointmentsChannel();
    channels.stopReleaseChannel();
  },
  updateToken: (token) => {
    channels.setAppointmentsAuth(token);
    channels.setReleaseAuth(token);
  },
};
