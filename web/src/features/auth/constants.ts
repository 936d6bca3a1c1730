export const SAMPLE_EMAIL = 'jane.agent@brokerage.com';

export const LICENSE_STATES = [
  { code: 'AZ', name: 'Arizona' },
  { code: 'CO', name: 'Colorado' },
  { code: 'IL', name: 'Illinois' },
] as const;
