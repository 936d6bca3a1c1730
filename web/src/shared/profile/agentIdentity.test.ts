import { beforeEach, describe, expect, it } from 'vitest';

import { useAttestationStore } from '../../features/feedback/attestationStore';
import { readAgentIdentity, saveAgentIdentity } from './agentIdentity';

const stored = () =>
  JSON.parse(localStorage.getItem('tq_agent_profile') ?? 'null') as Record<string, unknown>;

describe('agent identity', () => {
  beforeEach(() => localStorage.clear());

  it('is none until the profile holds a name, brokerage, city or phone', () => {
    expect(readAgentIdentity()).toBeNull();
    // A display name alone is no first and last name.
    localStorage.setItem('tq_agent_profile', JSON.stringify({ displayName: 'Jane', email: 'j@x.test' }));
    expect(readAgentIdentity()).toBeNull();
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify({ firstName: ' Jane ', lastName: 'Agent', city: 'Mesa' }),
    );
    expect(readAgentIdentity()).toMatchObject({ myName: 'Jane Agent', myCity: 'Mesa', myBrokerage: '' });
  });

  it('saves over the stored profile without taking in what the compliance settings lend it', () => {
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify({ displayName: 'JA', bookingUrl: 'https://b.test' }),
    );
    localStorage.setItem(
      'tq_settings_compliance',
      JSON.stringify({ agentLicense: 'SA-9', brokerageLicense: 'BR-1', brokerageName: 'Desert Realty' }),
    );
    saveAgentIdentity({
      myName: 'Jane  Q  Agent',
      myBrokerage: 'Desert Realty',
      myCity: 'Mesa',
      myPhone: '555',
      myEmail: 'j@x.test',
      myLicenseNumber: '',
    });
    const profile = stored();
    expect(profile).toMatchObject({
      displayName: 'JA',
      bookingUrl: 'https://b.test',
      firstName: 'Jane',
      lastName: 'Q Agent',
      brokerage: 'Desert Realty',
      city: 'Mesa',
    });
    expect(profile.brokerageLicense).toBeUndefined();
  });
});

describe('own-brokerage attestation', () => {
  it('goes back to unanswered on reset', () => {
    useAttestationStore.getState().attest('Desert Realty', 'u1');
    expect(useAttestationStore.getState().attestation.status).toBe('yes');
    useAttestationStore.getState().reset();
    expect(useAttestationStore.getState().attestation).toMatchObject({
      status: 'unanswered',
      brokerage: null,
    });
  });
});
