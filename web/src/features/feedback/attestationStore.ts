// The agent's answer on marketing the own brokerage's listings; the permission states read it.
import { createPersistedStore } from '../../shared/stores/persistedStore';
import { STORE_NAMES } from '../../shared/stores/storedKeys';

export interface StoredAttestation {
  status: 'unanswered' | 'yes' | 'no';
  brokerage: string | null;
  attestedAt: string | null;
  declinedAt: string | null;
  attestedBy: string | null;
}

interface AttestationState {
  attestation: StoredAttestation;
  attest: (brokerage: string, userId: string) => void;
  decline: (brokerage: string, userId: string) => void;
  reset: () => void;
}

const UNANSWERED: StoredAttestation = {
  status: 'unanswered',
  brokerage: null,
  attestedAt: null,
  declinedAt: null,
  attestedBy: null,
};

export const useAttestationStore = createPersistedStore<AttestationState, { attestation: StoredAttestation }>(
  STORE_NAMES.ownBrokerageAttestation,
  (set) => ({
    attestation: UNANSWERED,
    attest: (brokerage, userId) =>
      set({
        attestation: {
          status: 'yes',
          brokerage,
          attestedAt: new Date().toISOString(),
          declinedAt: null,
          attestedBy: userId,
        },
      }),
    decline: (brokerage, userId) =>
      set({
        attestation: {
          status: 'no',
          brokerage,
          attestedAt: null,
          declinedAt: new Date().toISOString(),
          attestedBy: userId,
        },
      }),
    reset: () => set({ attestation: UNANSWERED }),
  }),
  (s) => ({ attestation: s.attestation }),
);
