// The compliance-footer settings as the posting path reads them.
import { STORED_KEYS } from '../stores/storedKeys';

export type AttributionStyle = 'emdash' | 'twosentence' | 'parenthetical' | 'verbose' | 'custom';

export interface ComplianceSettings {
  complianceFooterEnabled?: boolean;
  equalHousing?: boolean;
  listingCourtesy?: boolean;
  attributionStyle?: AttributionStyle | string;
  customAttribution?: string;
  realtorDesignation?: boolean;
  agentName?: string;
  agentLicense?: string;
  brokerageName?: string;
  brokerageLicense?: string;
  state?: string;
  qrCardEnabled?: boolean;
}

export const FOOTER_DEFAULTS: ComplianceSettings = {
  complianceFooterEnabled: true,
  equalHousing: true,
  listingCourtesy: true,
  attributionStyle: 'emdash',
};

export function readComplianceSettings(storage: Storage = localStorage): ComplianceSettings {
  try {
    const raw = storage.getItem(STORED_KEYS.settingsCompliance);
    const stored: unknown = raw === null ? null : JSON.parse(raw);
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { ...FOOTER_DEFAULTS };
    return { ...FOOTER_DEFAULTS, ...(stored as ComplianceSettings) };
  } catch {
    return { ...FOOTER_DEFAULTS };
  }
}
