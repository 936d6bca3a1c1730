// Rule-based triage of a marketplace conversation from its last message and the buyer's display name.

export type TriageCategory = 'buyer' | 'generic' | 'scam' | 'awaiting_buyer';

export interface TriageResult {
  category: TriageCategory;
  score: number;
  reasons: string[];
}

export const TRIAGE_META: Record<TriageCategory, { label: string; color: string; bg: string }> = {
  buyer: { label: 'Real Buyer', color: '#065f46', bg: '#d1fae5' },
  generic: { label: 'Generic', color: '#92400e', bg: '#fef3c7' },
  scam: { label: 'Likely Scam', color: '#991b1b', bg: '#fee2e2' },
  awaiting_buyer: { label: 'Awaiting Buyer', color: '#475569', bg: '#e2e8f0' },
};

export const TRIAGE_CATEGORIES: readonly TriageCategory[] = ['buyer', 'generic', 'awaiting_buyer', 'scam'];

type Signal = readonly [weight: number, reason: string, pattern: RegExp];

const SCAM_SIGNALS: readonly Signal[] = [
  [
    60,
    'Asks to move off-platform with a phone number',
    /\b(text|call|whatsapp|telegram|signal|email)\s+(me\s+)?(at|on)?\s*[+(]?\d[\d\s\-().]{8,}/i,
  ],
  [
    50,
    'Off-platform email handoff',
    /\b(email|text|call|reach|contact)\s+me\s+at\s+[\w.+-]+@[\w.-]+\.[a-z]{2,}/i,
  ],
  [35, 'Off-platform messaging app', /\b(whatsapp|telegram|signal|wechat|viber|kik)\b/i],
  [30, 'Drops an email address up front', /\b(my\s+)?email\s*(is|:)\s*[\w.+-]+@[\w.-]+\.[a-z]{2,}/i],
  [
    35,
    'Asks for your contact / bank info up front',
    /\b(send|give|share|provide)\s+(me\s+)?(your|the)\s+(email|phone|number|bank|routing|account)\b/i,
  ],
  [
    50,
    'Mentions a known scam payment method',
    /\b(western\s*union|wire\s*transfer|moneygram|cashier'?s?\s*check|cash\s*app|venmo|zelle|bitcoin|crypto)\b/i,
  ],
  [45, 'Wire payment language', /\bwire\s+(\$|\d|earnest|the|funds|money|payment|deposit)/i],
  [
    45,
    'Shipping language tied to payment / item handoff',
    /\b(ship(ping)?|deliver|courier|freight)\s+(the\s+|a\s+|me\s+the\s+|me\s+a\s+)?(item|keys|payment|cashier|check|deposit|money|cash|earnest|funds)\b/i,
  ],
  [20, 'Shipping carrier mentioned (weak signal)', /\b(usps|ups|fedex|dhl)\b/i],
  [
    30,
    "Classic 'I'm overseas' setup",
    /\b(out\s+of\s+(state|country|town)|overseas|abroad|deployed|military\s+(base|deployment)|oil\s+rig|missionary)\b/i,
  ],
  [
    55,
    "Overpayment / 'pay extra' setup",
    /\b(pay\s+(you\s+)?(extra|more|cash|upfront)|i'?ll?\s+send\s+(you\s+)?a?\s*check|overpay)\b/i,
  ],
  [
    50,
    'Third-party pickup scam pattern',
    /\b(my\s+(agent|secretary|assistant|movers?|driver|representative)\s+will\s+(pick|come|collect|handle))\b/i,
  ],
  [45, 'Identity-verification phishing', /\b(verify|confirm)\s+(your|the)\s+(identity|account|email|phone)/i],
  [25, 'Contains a link', /http|www\.|\.com\/|\.net\/|bit\.ly|tinyurl/i],
  [
    70,
    'Asks for a Google/2FA code (account-takeover scam)',
    /\b(google\s+code|verification\s+code|2fa|two[\s-]?factor)\b/i,
  ],
  [25, 'Template phrasing common in scam scripts', /\b(blessings?|god\s+bless|kindly|do\s+the\s+needful)\b/i],
  [
    20,
    'Bot-style canned reply pattern',
    /\b(reply\s+with|please\s+respond\s+with)\s+(yes|no|y\/n|interest)/i,
  ],
  [
    50,
    '2026 scam payment method (Apple/Meta/Google/FB Pay)',
    /\b(send|pay|use|via|through|with)\s+(an?\s+)?(apple\s*pay|google\s*pay|samsung\s*pay|meta\s*pay|facebook\s*pay|marketplace\s*pay|messenger\s*pay)\b/i,
  ],
  [
    65,
    'Gift card payment (FBI 2025/2026 scam staple)',
    /\b(apple|google|amazon|steam|target|walmart|visa|ebay)\s+gift\s*cards?\b/i,
  ],
  [65, 'Gift cards offered as payment', /\bgift\s*cards?\s+(payment|deposit|hold|reserve|secure)\b/i],
  [
    45,
    'Lockbox-code self-tour scam (2026 rental fraud)',
    /\b(lock[\s-]?box|lockbox)\s+(code|access|combination|number)\b/i,
  ],
  [
    55,
    'Asks for lockbox/gate access code (self-tour scam)',
    /\b(send|give|share|provide|text)\s+(me\s+)?(the\s+)?(lock[\s-]?box|lockbox|gate|access)\s+(code|combination|pin)\b/i,
  ],
  [
    55,
    'Pay-fee-before-viewing scam (2026 rental pattern)',
    /\b(application|background[\s-]?check|holding|reservation|processing)\s+fee\s+(to\s+(view|see|tour|hold|reserve)|before|upfront|in\s+advance)/i,
  ],
  [
    60,
    'Pay deposit-to-hold before viewing (sight-unseen rental scam)',
    /\b(send|pay|wire|zelle|venmo)\s+(the\s+|a\s+|me\s+)?(first\s+month|security\s+deposit|move[\s-]?in\s+fee)\s+(to\s+(hold|reserve|secure)|before|upfront)/i,
  ],
  [
    50,
    'Scarcity-script scam (multiple-interested + send-today)',
    /\b(other(s)?\s+(people\s+)?(are\s+)?(interested|inquiring)|several\s+(people|inquiries)|multiple\s+(offers|inquiries))\b.{0,40}\b(if\s+you\s+(can\s+)?send|deposit\s+today|hold\s+(it|the\s+(unit|place|property))|reserve)/i,
  ],
  [
    55,
    'Hold-it-if-you-send scam template',
    /\b(i\s+can|i'?ll|we\s+can)\s+hold\s+(it|the\s+(unit|place|property|home))\s+(for\s+you\s+)?(if\s+you|once\s+you|when\s+you)\s+(send|pay|wire|deposit)/i,
  ],
  [
    70,
    'Marketplace-impersonation bot (2026 phishing template)',
    /\b(marketplace\s+(assistant|security|notification|verification|support)|marketplaces?\s+ai|meta\s+(security|verification)\s+team)\b/i,
  ],
  [
    55,
    'Sight-unseen lease/agreement scam (2026)',
    /\b(send|email|mail|sign)\s+(you\s+)?(the\s+|a\s+)?(lease|rental\s+(agreement|contract)|move[\s-]?in\s+(papers|forms))\s+(now|today|right\s+away|before\s+(viewing|seeing|touring)|so\s+you\s+can\s+(send|wire|pay))/i,
  ],
];

const GENERIC_SIGNALS: readonly Signal[] = [
  [80, '"Is this still available?" only', /^(is\s+this\s+(still\s+)?available[?.!]*\s*)+$/i],
  [70, 'Single-word opener', /^(hi|hello|hey|interested|👋|yo)[?.!\s]*$/i],
  [50, 'Generic info request with no specifics', /^(more\s+info|tell\s+me\s+more|info[?.]?)$/i],
  [40, 'Very short message (<13 chars)', /^.{1,12}$/i],
  [
    30,
    'Padded generic opener (long but no specifics)',
    /^(hi|hello|hey)[!.,\s]+(saw\s+the\s+listing|interested|wanted\s+to\s+reach|pls|please\s+(send|tell|give|let|share)|i\s+am\s+interested)/i,
  ],
];

const BUYER_SIGNALS: readonly Signal[] = [
  [
    45,
    'Mentions pre-approval',
    /\b(pre[\s-]?(approved|qualified|approval|qualification)|prequalified|preapproved)\b/i,
  ],
  [35, 'Mentions a lender', /\b(lender|mortgage\s+(broker|company)|loan\s+officer|underwrit(er|ing))\b/i],
  [
    30,
    'Financing details',
    /\b(financing|cash\s+(buyer|offer)|all[\s-]?cash|we'?re\s+cash|down\s+payment|conventional|fha|va\s+loan|usda)\b/i,
  ],
  [45, 'Wants a showing', /\b(show(ing)?|tour|walk[\s-]?through|see\s+(it|the\s+(house|home|property)))\b/i],
  [25, 'Specific timing', /\b(this\s+(weekend|saturday|sunday|tomorrow|tonight)|next\s+week|today\s+at)\b/i],
  [30, 'Move-in / closing language', /\b(move[\s-]?in|moving|relocating|closing|escrow|under\s+contract)\b/i],
  [
    30,
    'Asks about HOA / taxes',
    /\b(hoa|home\s*owner|cdd|mello[\s-]?roos|property\s+tax|tax\s+rate|special\s+assessment)\b/i,
  ],
  [
    30,
    'Asks about schools',
    /\b(school\s+(district|zone)|elementary|middle\s+school|high\s+school|district\s+rating)\b/i,
  ],
  [
    20,
    'Asks about a specific feature',
    /\b(pool|garage|basement|backyard|lot\s+size|sq\.?\s?ft|acre|year\s+built|roof|hvac|solar)\b/i,
  ],
  [
    25,
    'Specific buyer question',
    /\b(offer|negotiate|asking\s+price|earnest|appliances|fireplace|attic|crawl\s*space|pets?\s+allowed|fenced|appraised|appraisal\s+value)\b/i,
  ],
  [
    35,
    'Transaction-stage vocabulary',
    /\b(comp(s|arables?)|appraisal|inspection|disclosures?|seller\s+concession)\b/i,
  ],
  [
    30,
    'Has their own agent',
    /\b(my\s+(agent|realtor|broker)|working\s+with\s+(an?\s+)?(agent|realtor|buyer\s+agent))\b/i,
  ],
];

const SOFT_SCAM_PREFIXES = [
  "SCAM: Classic 'I'm overseas'",
  'SCAM: Shipping language',
  'SCAM: Shipping carrier',
] as const;

export function isAgentLastMessage(text: string): boolean {
  return /^\s*(you:|you\s+sent|you\s+replied|you:\s*[•·-]?)/i.test(text);
}

export function isFbWaitingForResponse(text: string): boolean {
  return /is waiting for your response/i.test(text);
}

function score(text: string, signals: readonly Signal[], prefix: string, reasons: string[]): number {
  let total = 0;
  for (const [weight, reason, pattern] of signals) {
    if (!pattern.test(text)) continue;
    total += weight;
    reasons.push(`${prefix}${reason}`);
  }
  return total;
}

export function triageMessage(text: string, { buyerName }: { buyerName?: string } = {}): TriageResult {
  const message = (text ?? '').trim();
  if (message === '') return { category: 'generic', score: 0, reasons: ['Empty message'] };
  if (isAgentLastMessage(message))
    return {
      category: 'awaiting_buyer',
      score: 0,
      reasons: ['Agent sent last message — waiting on buyer reply'],
    };
  if (isFbWaitingForResponse(message))
    return {
      category: 'awaiting_buyer',
      score: 0,
      reasons: ['FB flagged: buyer is waiting for your response'],
    };

  const reasons: string[] = [];
  let s = score(message, SCAM_SIGNALS, 'SCAM: ', reasons);
  let b = score(message, BUYER_SIGNALS, 'BUYER: ', reasons);
  const g = score(message, GENERIC_SIGNALS, 'GENERIC: ', reasons);

  const name = (buyerName ?? '').trim();
  if (name !== '') {
    if (/\d{3,}/.test(name)) {
      s += 15;
      reasons.push('SCAM: Numbers in display name');
    }
    if ([...name].length <= 2) {
      s += 10;
      reasons.push('SCAM: Suspiciously short display name');
    }
  }
  if (message.length >= 140 && g === 0) {
    b += 15;
    reasons.push('BUYER: Long, specific message');
  }

  if (b >= 60 && s > 0 && s <= 60) {
    const scamReasons = reasons.filter((r) => r.startsWith('SCAM: '));
    const soft = (r: string) => SOFT_SCAM_PREFIXES.some((p) => r.startsWith(p));
    if (scamReasons.length > 0 && scamReasons.every(soft)) {
      s = Math.max(0, s - 30);
      reasons.push('OVERRIDE: Strong buyer signals downgrade soft-shipping/relocation scam weight');
    }
  }

  if (s >= 50) return { category: 'scam', score: Math.min(100, s), reasons };
  if (b >= 30 && b > g) return { category: 'buyer', score: Math.min(100, 60 + b / 2), reasons };
  if (g >= 40) return { category: 'generic', score: Math.min(60, g), reasons };
  if (s > 0 && s > b) return { category: 'scam', score: Math.min(100, 30 + s), reasons };
  if (b > 0) return { category: 'buyer', score: Math.min(100, 40 + b), reasons };
  return { category: 'generic', score: 30, reasons };
}
