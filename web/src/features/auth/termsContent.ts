import { productSiteUrl } from '../../shared/config/settings';

export const TERMS_VERSION = '2026-06-04';
export const AGREE_LABEL = 'I Agree & Continue';

export type AccountRole = 'individual' | 'member' | 'leader';

export interface TermsSection {
  heading: string;
  paragraphs: string[];
  bullets?: string[];
}

export const TERMS_DOCUMENTS = [
  { label: 'Terms of Service', path: '/terms-of-service' },
  { label: 'End User License Agreement', path: '/eula' },
  { label: 'Acceptable Use Policy', path: '/acceptable-use' },
  { label: 'Privacy Policy', path: '/privacy-policy' },
  { label: 'Refund Policy', path: '/refund-policy' },
  { label: 'DMCA Policy', path: '/dmca-policy' },
] as const;

export function termsDocuments(): { label: string; url: string }[] {
  return TERMS_DOCUMENTS.map((d) => ({ label: d.label, url: `${productSiteUrl}${d.path}` }));
}

export const RESPONSIBILITY_POINTS: { title: string; body: string }[] = [
  {
    title: "You're the publisher — and you're in control.",
    body: 'You supply and approve every post, and you answer for its accuracy. Nothing goes out under your name without you.',
  },
  {
    title: 'Post listings you have permission to market.',
    body: 'Confirm with your broker — and with the listing brokerage when it is a different one — before you post a listing.',
  },
  {
    title: 'Follow the rules you already follow.',
    body: 'Your brokerage policy, fair-housing and advertising law, and each platform’s terms still apply. The Fair Housing check only assists you.',
  },
  {
    title: 'Give each listing a quick once-over.',
    body: 'Listing data can lag behind its source. A glance before posting catches a changed price or status.',
  },
  {
    title: "Buyers always know who's who.",
    body: 'Every post carries attribution and a line saying it is marketed on behalf of the listing brokerage.',
  },
  {
    title: 'Platforms set their own rules.',
    body: 'A platform may limit, remove or review posts at its own discretion; those decisions are outside our control.',
  },
];

const AUTO_UPDATE_PARAGRAPH =
  'The desktop app is designed to update itself automatically so you stay on the latest version with the newest security fixes; by using it you consent to those automatic updates.';

const SECTION_NINE: Record<AccountRole, TermsSection> = {
  individual: {
    heading: '9. Your account',
    paragraphs: [
      'Your account is yours alone. Keep your password private and tell us promptly if you believe someone else has used it.',
      AUTO_UPDATE_PARAGRAPH,
    ],
  },
  member: {
    heading: '9. Your account as a team member',
    paragraphs: [
      'Your team leader may manage settings and see activity for the team. Your own posts remain your responsibility, and your brokerage’s rules apply to them.',
      AUTO_UPDATE_PARAGRAPH,
    ],
  },
  leader: {
    heading: '9. Your account as a team leader',
    paragraphs: [
      'As a team leader you accept these terms for yourself and confirm that the members you invite accept them for their own use. You are responsible for the settings you apply to the team.',
      AUTO_UPDATE_PARAGRAPH,
    ],
  },
};

const SECTIONS_BEFORE_NINE: TermsSection[] = [
  {
    heading: 'Before you post anything: check with your broker.',
    paragraphs: [
      'Many brokerages have rules about where and how listings may be advertised. Make sure your broker is comfortable with marketplace posting before you start.',
    ],
  },
  {
    heading: '1. You are responsible for what you post',
    paragraphs: [
      'The app helps you prepare and publish posts, but you decide what is published. You are responsible for the content of every post made from your account.',
    ],
  },
  {
    heading: '2. You agree to follow the rules that apply to you',
    paragraphs: ['When you use the app you agree to comply with:'],
    bullets: [
      'the laws and regulations of the places where you work, including fair-housing law;',
      'the advertising rules of your licensing authority;',
      'your brokerage’s policies;',
      'the terms and community standards of each platform you post to;',
      'the rules of any listing service whose data you use.',
    ],
  },
  {
    heading: '3. What you may not do',
    paragraphs: ['You may not use the app to:'],
    bullets: [
      'post listings you are not authorized to market;',
      'publish false, misleading or discriminatory content;',
      'impersonate another agent, brokerage or person;',
      'send spam or unsolicited bulk messages;',
      'interfere with the app, its servers or other users;',
      'copy, resell or reverse-engineer the app;',
      'break any law or the rights of others.',
    ],
  },
  {
    heading: '4. Your responsibility for listing authorization',
    paragraphs: [
      'Before posting a listing that belongs to another brokerage, you must have that brokerage’s permission where it is required. The app can record permissions you receive, but obtaining them is up to you.',
    ],
  },
  {
    heading: '5. We are the tool — you are the publisher',
    paragraphs: [
      'We provide software. We do not review, approve or endorse your posts, and we are not a party to any transaction between you and a buyer.',
    ],
  },
  {
    heading: '6. Listing data accuracy & timeliness',
    paragraphs: [
      'Listing data comes from outside sources and may be delayed or incomplete. Check the details that matter before you post.',
    ],
  },
  {
    heading: '7. Indemnification',
    paragraphs: ['You agree to defend and hold us harmless against claims that arise from:'],
    bullets: [
      'the content you post;',
      'listings you post without authorization;',
      'your breach of these terms;',
      'your breach of any law or the rights of others.',
    ],
  },
  {
    heading: '8. Disputes, governing law & limitation of liability',
    paragraphs: [
      'These terms are governed by the laws stated in the full Terms of Service. To the extent the law allows, our liability is limited as the full terms describe.',
    ],
  },
];

const SECTIONS_AFTER_NINE: TermsSection[] = [
  {
    heading: '10. Electronic records & your acceptance',
    paragraphs: [
      'You agree that your acceptance is recorded electronically, together with the version of these terms and the time you accepted them, and that this record has the same effect as a signed document.',
    ],
  },
  {
    heading: '11. The full terms control',
    paragraphs: [
      'This is a plain-language version. If anything here differs from the full documents linked below, the full documents control.',
    ],
  },
];

export function termsSections(role: AccountRole): TermsSection[] {
  return [...SECTIONS_BEFORE_NINE, SECTION_NINE[role], ...SECTIONS_AFTER_NINE];
}

export const CONSENT_TEXT = `I have read and agree to the Terms of Service, EULA, Acceptable Use Policy, Privacy Policy, Refund Policy, and DMCA Policy. I understand I am solely responsible for the listings I post, for having permission to market them, and for complying with all applicable laws, brokerage rules, and platform terms. I am at least 18 years old, and if I'm using this on behalf of a brokerage or team I have authority to accept these terms for it. I agree that clicking "${AGREE_LABEL}" is my electronic signature.`;

export const SIGNATURE_METHOD =
  "clickwrap: user scrolled the full terms, checked the consent box, and clicked 'I Agree & Continue'";

/** "manager" leads a team; any other team role is a member; no team role is an individual. */
export function accountRoleOf(teamRole: unknown): AccountRole {
  if (typeof teamRole !== 'string' || teamRole === '') return 'individual';
  return teamRole === 'manager' ? 'leader' : 'member';
}

export interface TermsContent {
  version: string;
  accountRole: AccountRole;
  responsibilityPoints: { title: string; body: string }[];
  termsSections: TermsSection[];
  documents: { label: string; url: string }[];
  consentLabel: string;
  signatureMethod: string;
}

/** The record that is hashed and stored with an acceptance; its keys in this order. */
export function termsContent(role: AccountRole): TermsContent {
  return {
    version: TERMS_VERSION,
    accountRole: role,
    responsibilityPoints: RESPONSIBILITY_POINTS,
    termsSections: termsSections(role).map((s) =>
      s.bullets
        ? { heading: s.heading, paragraphs: s.paragraphs, bullets: s.bullets }
        : { heading: s.heading, paragraphs: s.paragraphs },
    ),
    documents: termsDocuments(),
    consentLabel: CONSENT_TEXT,
    signatureMethod: SIGNATURE_METHOD,
  };
}
