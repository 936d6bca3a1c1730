import { beforeEach, describe, expect, it } from 'vitest';

import {
  parseAiStyle,
  toggleHighlightField,
  voiceRequest,
  withHighlightMode,
  highlightMode,
} from './aiStyle';
import { errorHint, thrownText } from './errorCard';
import { activeVoiceExamples, cleanExampleText, useVoiceExampleStore } from './voiceExampleStore';

describe('stored style', () => {
  it.each([
    ['not json', {}],
    ['{"tone":"Casual"}', { tone: 'Auto' }],
    ['{"tone":"Luxury","length":"epic"}', { tone: 'Luxury', length: 'medium' }],
    ['{"language":"Spanish"}', { languages: ['Spanish'] }],
    ['{"languages":["French"],"language":"Spanish"}', { languages: ['French'] }],
    ['{"highlightFields":[]}', { highlightFields: ['beds', 'baths', 'sqft'] }],
    ['{"highlightFields":["pool"]}', { highlightFields: ['pool'] }],
    ['{"includeEmojis":true}', { includeEmojis: false, includeBulletPoints: false }],
    ['{"includeEmojis":true,"includeBulletPoints":true}', { includeEmojis: true, includeBulletPoints: true }],
    [
      '{"includeHashtags":true,"ctaPreset":"tour","priceMention":"nope"}',
      { includeHashtags: false, ctaPreset: 'tour', priceMention: 'auto' },
    ],
    ['[1,2]', { tone: 'Auto', audience: 'Auto', languages: ['English'] }],
  ])('%s reads as %j', (raw, expected) => {
    expect(parseAiStyle(raw)).toMatchObject(expected);
  });

  it('sends English to the model whatever languages are stored', () => {
    const style = parseAiStyle('{"language":"Spanish","audience":"Retirees"}');
    expect(voiceRequest(style, null)).toEqual({
      tone: 'Auto',
      ai_audience: 'Retirees',
      include_emojis: false,
      include_hashtags: false,
      include_bullet_points: false,
      length: 'medium',
      call_to_action: false,
      cta_preset: 'message',
      price_mention: 'auto',
      highlight_fields: ['beds', 'baths', 'sqft'],
      languages: ['English'],
    });
    expect(voiceRequest(style, ['x'.repeat(80)]).voice_examples).toHaveLength(1);
  });

  it('keeps the chosen facts when the list is switched off; emoji needs the list', () => {
    const style = toggleHighlightField(parseAiStyle(null), 'pool');
    const off = withHighlightMode(withHighlightMode(style, 'emoji'), 'off');
    expect(off.highlightFields).toEqual(['beds', 'baths', 'sqft', 'pool']);
    expect(highlightMode(off)).toBe('off');
    expect(withHighlightMode(style, 'emoji')).toMatchObject({
      includeBulletPoints: true,
      includeEmojis: true,
    });
    expect(toggleHighlightField(style, 'beds').highlightFields).toEqual(['baths', 'sqft', 'pool']);
  });
});

describe('error card', () => {
  it.each([
    ['HTTP 401 from server', 'Your session may have expired. Try signing out and back in.'],
    ['NetworkError when attempting to fetch resource', 'Check your internet connection.'],
    ['Task timed out after 120000ms', 'The request took too long. Try again — the service may be slow.'],
    ['Rate limit hit', "You're sending requests too fast. Wait a minute and try again."],
    [
      'circuit breaker is open',
      "We're temporarily backing off because of repeated failures. Try in 60 seconds.",
    ],
    ['Model file is corrupt', null],
  ])('%s → %s', (text, hint) => expect(errorHint(text)).toBe(hint));

  it('turns any thrown value into a text', () => {
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    const nameless = new Error('');
    expect(thrownText(new Error('boom'))).toBe('boom');
    expect(thrownText(nameless)).toBe('Error');
    expect(thrownText('plain')).toBe('plain');
    expect(thrownText(42)).toBe('42');
    expect(thrownText(false)).toBe('false');
    expect(thrownText({ code: 7 })).toBe('{"code":7}');
    expect(thrownText(circular)).toBe('Unserializable error (object)');
  });
});

describe('voice examples', () => {
  const text = (n: number) => 'a'.repeat(n);
  beforeEach(() => useVoiceExampleStore.setState({ examples: [], enabled: false }));

  it('adds only cleaned texts of 60 to 2,500 characters, at most ten', () => {
    const store = useVoiceExampleStore.getState();
    store.addExample(text(59));
    store.addExample(`\u0000\r ${text(59)}\u0007 `);
    store.addExample(text(2_501));
    expect(useVoiceExampleStore.getState().examples).toEqual([]);
    for (let i = 0; i < 10; i += 1) store.addExample(`${text(60)}${i}`, i === 0 ? '  Ranch  ' : '   ');
    store.addExample(text(100));
    const { examples } = useVoiceExampleStore.getState();
    expect(examples).toHaveLength(10);
    expect(examples[0]).toMatchObject({ label: 'Ranch' });
    expect(examples[0]!.id).toMatch(/^ve_\d+_[0-9a-z]{6}$/);
    expect(examples[1]!.label).toBeUndefined();
  });

  it('keeps tabs and line feeds and drops other control characters', () => {
    expect(cleanExampleText(' a\tb\r\nc\u001Fd\u007F ')).toBe('a\tb\ncd');
  });

  it('gives texts to the model only when enabled and not empty; clearing enables', () => {
    useVoiceExampleStore.getState().addExample(text(70));
    expect(activeVoiceExamples(useVoiceExampleStore.getState())).toBeNull();
    useVoiceExampleStore.getState().setEnabled(true);
    expect(activeVoiceExamples(useVoiceExampleStore.getState())).toEqual([text(70)]);
    useVoiceExampleStore.getState().clearAll();
    expect(useVoiceExampleStore.getState()).toMatchObject({ examples: [], enabled: true });
    expect(activeVoiceExamples(useVoiceExampleStore.getState())).toBeNull();
  });
});
