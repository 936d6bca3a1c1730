// What the open-house QR card encodes, and the name of its printed page.
import type { AgentProfile } from '../../shared/profile/agentProfile';

export type QrKind = 'booking' | 'vcard' | 'email' | 'phone' | 'custom';
export const QR_KINDS: readonly QrKind[] = ['booking', 'vcard', 'email', 'phone', 'custom'];
export const DEFAULT_HEADLINE = 'Welcome to my open house';

export function contactCard(p: AgentProfile): string {
  const lines = ['BEGIN:VCARD', 'VERSION:3.0'];
  if (p.firstName) lines.push(`FN:${p.firstName}`);
  if (p.brokerage) lines.push(`ORG:${p.brokerage}`);
  if (p.phone) lines.push(`TEL;TYPE=CELL:${p.phone}`);
  if (p.bookingUrl) lines.push(`URL:${p.bookingUrl}`);
  lines.push('END:VCARD');
  return lines.join('\n');
}

export function encodedText(kind: QrKind, p: AgentProfile, address: string, custom: string): string {
  switch (kind) {
    case 'booking':
      return p.bookingUrl ?? '';
    case 'vcard':
      return contactCard(p);
    case 'email':
      return p.firstName
        ? `mailto:?subject=Saw your open house at ${address}&body=Hi ${p.firstName}, I came by your open house...`
        : 'mailto:';
    case 'phone':
      return p.phone ? `tel:${p.phone.replace(/[^\d+]/g, '')}` : '';
    case 'custom':
      return custom;
  }
}

export function kindLabel(kind: QrKind, p: AgentProfile): { label: string; hint: string } {
  switch (kind) {
    case 'booking':
      return {
        label: 'My booking link',
        hint: p.bookingUrl ? 'Calendly / Cal.com slot picker' : 'Set in Settings → Your Profile first',
      };
    case 'vcard':
      return { label: 'Add me to contacts', hint: 'Saves you as a contact (vCard)' };
    case 'email':
      return { label: 'Email me', hint: p.firstName ? 'Pre-fills a follow-up' : 'Set your name in Profile' };
    case 'phone':
      return { label: 'Call me', hint: p.phone ? `Dials ${p.phone}` : 'Set your phone in Profile' };
    case 'custom':
      return { label: 'Custom URL', hint: 'Any link you want' };
  }
}

/** The print job's title, as the card's page is named. */
export function printTitle(address: string): string {
  return `Open House — ${address.trim()}`;
}
