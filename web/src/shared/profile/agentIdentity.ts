// The agent's identity as the brokerage and permission dialogs ask for it, kept in the agent profile.
import {
  readAgentProfile,
  readStoredAgentProfile,
  saveAgentProfile,
  type AgentProfile,
} from './agentProfile';

export interface AgentIdentity {
  myName: string;
  myBrokerage: string;
  myCity: string;
  myPhone: string;
  myEmail: string;
  myLicenseNumber: string;
}

export function identityFromProfile(profile: AgentProfile): AgentIdentity {
  return {
    myName: `${profile.firstName ?? ''} ${profile.lastName ?? ''}`.trim(),
    myBrokerage: profile.brokerage ?? '',
    myCity: profile.city ?? '',
    myPhone: profile.phone ?? '',
    myEmail: profile.email ?? '',
    myLicenseNumber: profile.licenseNumber ?? '',
  };
}

/** None while the profile holds none of name, brokerage, city and phone. */
export function readAgentIdentity(): AgentIdentity | null {
  const identity = identityFromProfile(readAgentProfile());
  const known = [identity.myName, identity.myBrokerage, identity.myCity, identity.myPhone].some(
    (v) => v !== '',
  );
  return known ? identity : null;
}

/** Writes the identity into the profile: first word → first name, the rest → last name; other fields stay. */
export function saveAgentIdentity(identity: AgentIdentity): AgentProfile {
  const words = identity.myName
    .trim()
    .split(/\s+/)
    .filter((w) => w !== '');
  // Over the stored profile: values it only borrows from the compliance settings stay there.
  const current = readStoredAgentProfile();
  return saveAgentProfile({
    ...current,
    firstName: words[0] ?? '',
    lastName: words.slice(1).join(' '),
    brokerage: identity.myBrokerage,
    city: identity.myCity,
    phone: identity.myPhone,
    email: identity.myEmail,
    licenseNumber: identity.myLicenseNumber,
  });
}
