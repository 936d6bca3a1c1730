// What the open-house QR card encodes, and its one-page print version.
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

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

export function printPage(options: {
  headline: string;
  address: string;
  qrImage: string;
  firstName: string;
  brokerage: string;
}): string {
  const e = escapeHtml;
  const address = options.address.trim();
  return [
    '<!doctype html><html><head><meta charset="utf-8">',
    `<title>Open House — ${e(address)}</title>`,
    '<style>@page{margin:0.5in}body{margin:0;text-align:center;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}',
    'h1{font-size:28pt;margin:0.3in 0 0.1in}h2{font-size:16pt;color:#555;font-weight:500;margin:0 0 0.2in}',
    'img{width:5in;height:5in}.scan{font-size:14pt}.footer{font-size:11pt;color:#666;margin-top:0.3in}</style>',
    '</head><body>',
    `<h1>${e(options.headline)}</h1>`,
    address ? `<h2>${e(address)}</h2>` : '',
    `<img src="${e(options.qrImage)}" alt="Scan to connect" onload="setTimeout(function(){window.print()},200)">`,
    '<p class="scan">Scan with your phone camera</p>',
    `<p class="footer">${e(options.firstName)} ${e(options.brokerage)}</p>`,
    '</body></html>',
  ].join('');
}
