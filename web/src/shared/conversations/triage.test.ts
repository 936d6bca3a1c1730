import { describe, expect, it } from 'vitest';

import { isAgentLastMessage, isFbWaitingForResponse, triageMessage } from './triage';

describe('triageMessage', () => {
  it.each([
    ['Is this still available?', undefined, 'generic', 60],
    ['hi', undefined, 'generic', 60],
    ['You: sounds good', undefined, 'awaiting_buyer', 0],
    ['Jane is waiting for your response', undefined, 'awaiting_buyer', 0],
    ["We're pre-approved and would love a tour this weekend", undefined, 'buyer', 100],
    [
      "Can you ship the keys? I'm overseas but pre-approved with a lender, cash buyer ready to close",
      undefined,
      'scam',
      75,
    ],
    ['We are pre-approved and want a tour this weekend, we use ups for mail', undefined, 'buyer', 100],
    ['Hello there, is the house open?', 'Bo', 'scam', 40],
    ['Hello there, is the house open?', 'Kay4567', 'scam', 45],
    ['Hello there, is the house open?', 'Maria Lopez', 'generic', 30],
    ['   ', undefined, 'generic', 0],
    ['Please text me at +1 (602) 555-0199 and pay with a gift card payment', undefined, 'scam', 100],
    ['Does it have a pool?', undefined, 'buyer', 60],
  ])('%j from %j → %s %d', (text, buyerName, category, score) => {
    const result = triageMessage(text, { buyerName });
    expect(result).toMatchObject({ category, score });
  });

  it('keeps one reason for a plain availability question', () => {
    expect(triageMessage('Is this still available?').reasons).toEqual([
      'GENERIC: "Is this still available?" only',
    ]);
  });

  it('gives reasons in the order they were added, the override last', () => {
    const { reasons } = triageMessage(
      'We are pre-approved and want a tour this weekend, we use ups for mail',
    );
    expect(reasons).toEqual([
      'SCAM: Shipping carrier mentioned (weak signal)',
      'BUYER: Mentions pre-approval',
      'BUYER: Wants a showing',
      'BUYER: Specific timing',
      'OVERRIDE: Strong buyer signals downgrade soft-shipping/relocation scam weight',
    ]);
  });

  it('does not downgrade when a hard scam signal is present alongside soft ones', () => {
    const result = triageMessage(
      'Pre-approved, want a tour this weekend, will ship via ups, see http://x.co',
    );
    expect(result.reasons).not.toContain(
      'OVERRIDE: Strong buyer signals downgrade soft-shipping/relocation scam weight',
    );
  });

  it('rewards a long message without generic signals', () => {
    const text =
      'We have been looking in this neighbourhood for a while and this floor plan looks like it could work ' +
      'for our family, what are the utility costs like in summer?';
    expect(text.length).toBeGreaterThanOrEqual(140);
    expect(triageMessage(text).reasons).toContain('BUYER: Long, specific message');
  });

  it('reads the agent-last and waiting markers in any case', () => {
    expect(isAgentLastMessage('  YOU SENT a photo')).toBe(true);
    expect(isAgentLastMessage('Young couple here')).toBe(false);
    expect(isFbWaitingForResponse('Sam IS WAITING FOR YOUR RESPONSE')).toBe(true);
  });
});
