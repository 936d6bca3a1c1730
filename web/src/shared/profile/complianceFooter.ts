// The compliance footer stamped under every post's description, and the paragraph layout the
// description gets on the way.
import { readJson } from '../stores/webStorage';
import { STORED_KEYS } from '../stores/storedKeys';
import { agentDisplayName, readAgentProfile } from './agentProfile';
import { readComplianceSettings, type ComplianceSettings } from './compliance';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const trimmed = (v: unknown): string => text(v).trim();

export function courtesyLine(style: unknown, brokerage: string): string {
  switch (style) {
    case 'twosentence':
      return `Listing courtesy of ${brokerage}. Marketing on their behalf.`;
    case 'parenthetical':
      return `Listing courtesy of ${brokerage} (marketing on their behalf).`;
    case 'verbose':
      return `Marketing ${brokerage}'s listing on their behalf. Listing courtesy of ${brokerage}.`;
    default:
      return `Listing courtesy of ${brokerage} — marketing on their behalf.`;
  }
}

/** Fills {agent}, {brokerage} and {agent_brokerage} in any letter case. */
export function fillAttribution(
  template: string,
  values: { agent: string; brokerage: string; agentBrokerage: string },
): string {
  return template
    .replace(/\{agent_brokerage\}/gi, () => values.agentBrokerage)
    .replace(/\{agent\}/gi, () => values.agent)
    .replace(/\{brokerage\}/gi, () => values.brokerage);
}

const LATIN_LETTER = /\p{Script=Latin}/u;
const UPPER = /\p{Lu}/u;
const LETTER = /\p{L}/u;

export function splitSentences(input: string): string[] {
  const chars = Array.from(input);
  const out: string[] = [];
  let current = '';
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i]!;
    current += c;
    if (c !== '.' && c !== '!' && c !== '?') continue;
    let j = i + 1;
    while (j < chars.length && chars[j] === ' ') j++;
    if (j === i + 1) continue;
    const next = chars[j];
    const ends = next === undefined || UPPER.test(next) || !(LETTER.test(next) && LATIN_LETTER.test(next));
    if (ends) {
      const s = current.trim();
      if (s) out.push(s);
      current = '';
    }
  }
  const rest = current.trim();
  if (rest) out.push(rest);
  return out;
}

const LIST_LINE = /^[ \t]*(?:[-*•#]|\d+[.)])\s/;
const isList = (block: string) => block.split('\n').some((l) => LIST_LINE.test(l));
const lineCount = (block: string) => block.split('\n').length;

function reflow(block: string): string {
  const sentences = splitSentences(block.replace(/\s*\n\s*/g, ' '));
  if (sentences.length <= 3) return sentences.join(' ');
  const pairs: string[] = [];
  for (let i = 0; i < sentences.length; i += 2) pairs.push(sentences.slice(i, i + 2).join(' '));
  return pairs.join('\n\n');
}

export function layoutParagraphs(input: unknown): string {
  if (typeof input !== 'string') return '';
  const whole = input.replace(/\r\n?/g, '\n').trim();
  if (whole === '') return '';
  if (/\n[ \t]*\n/.test(whole)) {
    return whole
      .replace(/[ \t]+\n/g, '\n')
      .replace(/\n{3,}/g, '\n\n')
      .split(/\n[ \t]*\n/)
      .map((b) => b.trim())
      .filter((b) => b !== '')
      .map((b) => (isList(b) && lineCount(b) > 1 ? b : reflow(b)))
      .join('\n\n');
  }
  if (isList(whole) && lineCount(whole) > 1) return whole.replace(/[ \t]+\n/g, '\n');
  return reflow(whole);
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Lines a stamp may have written under a body, in any style, so that a re-stamp can find its own
// footer even when it has no "Marketed by" line (custom wording, or no agent name).
function footerLinePatterns(settings: ComplianceSettings, customLine: string): RegExp[] {
  const patterns = [
    /^Marketed by .+[^!?]$/,
    /^Listing courtesy of (?:(?!\. ).)+\.$/,
    /^Listing courtesy of .+(?:\. Marketing on their behalf| \(marketing on their behalf\)| — marketing on their behalf)\.$/,
    /^Marketing .+'s listing on their behalf\. Listing courtesy of .+\.$/,
    /^(?:(?:.+ )?License #\S+)(?: · Brokerage License #\S+)?$/,
    /^Brokerage License #\S+$/,
    /^Equal Housing Opportunity\.$/,
  ];
  if (customLine) patterns.push(new RegExp(`^${escapeRegExp(customLine)}$`));
  const custom = trimmed(settings.customAttribution);
  const parts = custom.split(/\{(?:agent_brokerage|agent|brokerage)\}/i);
  // Wording made of placeholders alone would match any line.
  if (parts.join('').replace(/\s/g, '').length >= 4)
    patterns.push(new RegExp(`^${parts.map((p) => escapeRegExp(p.trim())).join('.*?')}$`));
  return patterns;
}

function withoutTrailingFooter(body: string, settings: ComplianceSettings, customLine: string): string {
  const patterns = footerLinePatterns(settings, customLine);
  const isFooter = (block: string) =>
    block
      .split('\n')
      .map((l) => l.trim())
      .filter((l) => l !== '')
      .every((l) => patterns.some((p) => p.test(l)));
  let rest = body.trimEnd();
  for (;;) {
    const at = rest.lastIndexOf('\n\n');
    if (!isFooter(at < 0 ? rest : rest.slice(at + 2))) return rest;
    if (at < 0) return '';
    rest = rest.slice(0, at).trimEnd();
  }
}

export function composeFooter(
  body: unknown,
  settings: ComplianceSettings,
  listingBrokerage: unknown,
  agentName: unknown,
  addressLine: unknown,
  includeAddress: boolean,
): string {
  const original = text(body);
  if (settings.complianceFooterEnabled !== true) return original;

  const agent = trimmed(settings.agentName) || trimmed(agentName);
  const marker = agent ? `Marketed by ${agent}` : '';
  let main = original;
  if (marker) {
    const at = main.indexOf(marker);
    if (at >= 0) main = main.slice(0, at).trimEnd();
  }

  const agentBrokerage = trimmed(settings.brokerageName);
  const listing = trimmed(listingBrokerage);
  const custom = trimmed(settings.customAttribution);
  const filled = custom
    ? fillAttribution(custom, { agent, brokerage: listing || agentBrokerage, agentBrokerage }).trim()
    : '';
  main = withoutTrailingFooter(main, settings, filled);
  main = layoutParagraphs(main.replace(/^[^\S\n]*📍[^\n]*\n*/, '').trimStart());

  const lines: string[] = [];
  if (settings.attributionStyle === 'custom' && custom) {
    if (filled) lines.push(filled);
  } else {
    if (agent) {
      let line = `Marketed by ${agent}`;
      if (settings.realtorDesignation === true) line += ' REALTOR®';
      if (agentBrokerage) line += ` · ${agentBrokerage}`;
      lines.push(line);
    }
    if (settings.listingCourtesy === true && listing) {
      lines.push(
        listing.toLowerCase() === agentBrokerage.toLowerCase()
          ? `Listing courtesy of ${listing}.`
          : courtesyLine(settings.attributionStyle, listing),
      );
    }
  }
  const licences: string[] = [];
  const agentLicense = trimmed(settings.agentLicense);
  const brokerageLicense = trimmed(settings.brokerageLicense);
  const state = trimmed(settings.state);
  if (agentLicense) licences.push(`${state ? `${state} ` : ''}License #${agentLicense}`);
  if (brokerageLicense) licences.push(`Brokerage License #${brokerageLicense}`);
  if (licences.length) lines.push(licences.join(' · '));
  if (settings.equalHousing === true) lines.push('Equal Housing Opportunity.');

  const address = includeAddress && trimmed(addressLine) ? `📍 ${trimmed(addressLine)}` : '';
  return [address, main, lines.join('\n')].filter((part) => part !== '').join('\n\n');
}

function addressSwitch(includeAddress: unknown): boolean {
  if (typeof includeAddress === 'boolean') return includeAddress;
  const posting = readJson<{ additionalInfo?: { address?: unknown } } | null>(
    STORED_KEYS.settingsPosting,
    null,
  );
  return posting?.additionalInfo?.address === true;
}

export function stampComplianceFooter(
  body: unknown,
  listingBrokerage?: string | null,
  addressLine?: string | null,
  includeAddress?: boolean,
): string {
  const stored = readComplianceSettings();
  let settings = stored;
  let name = '';
  try {
    const profile = readAgentProfile();
    name = agentDisplayName(profile);
    settings = {
      ...stored,
      agentName: name || stored.agentName,
      agentLicense: trimmed(profile.licenseNumber) || stored.agentLicense,
      brokerageName: trimmed(profile.brokerage) || stored.brokerageName,
      brokerageLicense: trimmed(profile.brokerageLicense) || stored.brokerageLicense,
    };
  } catch {
    // The stored settings stand as they are.
  }
  return composeFooter(body, settings, listingBrokerage, name, addressLine, addressSwitch(includeAddress));
}
