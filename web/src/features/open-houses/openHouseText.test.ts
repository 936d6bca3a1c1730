import { useOpenHouseStore } from './openHouseStore';
import {
  campaignWindow,
  distributeSlots,
  eventDateTime,
  eventLabel,
  friendlyError,
  relativeTime,
  shiftSessionsToToday,
} from './openHouseText';

const at = (d: number, h: number, m = 0) => new Date(2025, 5, d, h, m).toISOString();
const session = (d: number, from: number, to: number) => ({ start: at(d, from), end: at(d, to) });

describe('open-house wording and timing', () => {
  it('label one, two and three sessions', () => {
    expect(eventLabel([session(14, 11, 14)])).toBe('Open House Saturday 6/14 11am-2pm');
    expect(eventLabel([session(14, 11, 14), session(15, 13, 16)])).toBe(
      'Open House Saturday 6/14 11am-2pm and Sunday 6/15 1pm-4pm',
    );
    expect(
      eventLabel([session(14, 11, 14), session(15, 13, 16), { start: at(16, 9, 30), end: at(16, 12) }]),
    ).toBe('Open House Sat 6/14 11am-2pm, Sun 6/15 1pm-4pm, and Mon 6/16 9:30am-12pm');
    expect(eventLabel([])).toBeNull();
  });

  it.each([
    ['an early event starts at seven', 8, [7, 16]],
    ['an afternoon event starts two hours before', 13, [11, 20]],
  ])('window: %s', (_name, hour, [from, to]) => {
    const w = campaignWindow(at(14, hour), new Date(2025, 5, 1));
    expect([new Date(w.start).getHours(), new Date(w.end).getHours()]).toEqual([from, to]);
  });

  it('never open the window in the past', () => {
    const now = new Date(2025, 5, 14, 12, 0);
    expect(campaignWindow(at(14, 13), now).start).toBe(now.toISOString());
  });

  it('spread captions over the window', () => {
    const start = at(14, 7);
    const ten = distributeSlots(10, start, at(14, 16));
    expect(ten.map((s) => new Date(s).getHours())).toEqual([7, 8, 9, 10, 11, 12, 13, 14, 15, 16]);
    expect(distributeSlots(2, start, at(14, 7, 20)).map((s) => new Date(s).getMinutes())).toEqual([0, 30]);
    expect(distributeSlots(3, start, null).map((s) => new Date(s).getHours())).toEqual([7, 8, 9]);
    expect(distributeSlots(1, start, at(14, 16))).toEqual([start]);
    expect(distributeSlots(0, start, at(14, 16))).toEqual([]);
  });

  it.each([
    [null, '—'],
    [30_000, 'just now'],
    [5 * 60_000, 'in 5m'],
    [-5 * 60_000, '5m ago'],
    [3 * 3_600_000 + 60_000, 'in 3h'],
    [-2 * 86_400_000, '2d ago'],
  ])('write an offset of %s as %s', (offset, text) => {
    const now = new Date(2025, 5, 14, 12);
    expect(relativeTime(offset === null ? null : new Date(now.getTime() + offset).toISOString(), now)).toBe(
      text,
    );
  });

  it('write event dates', () => {
    expect(eventDateTime(at(14, 11))).toBe('06/14/2025 SAT · 11:00 AM');
  });

  it('move a stale draft so that its first session is today', () => {
    const now = new Date(2025, 5, 16, 9);
    const moved = shiftSessionsToToday([session(15, 13, 16), session(14, 11, 14)], now)!;
    expect(moved.map((s) => [new Date(s.start).getDate(), new Date(s.start).getHours()])).toEqual([
      [17, 13],
      [16, 11],
    ]);
    expect(shiftSessionsToToday([session(16, 11, 14)], now)).toBeNull();
  });

  it.each([
    [
      'Open house insert failed: HTTP 400',
      'Hit a snag while launching the open house: Open house insert failed: HTTP 400.',
    ],
    [
      'Open house insert failed: HTTP 503',
      'Our database is having a moment. Wait 30 seconds and try again — usually clears up on its own.',
    ],
    [
      'TypeError: Failed to fetch',
      'Network blip while launching the open house. Check your wifi and give it another try.',
    ],
    [
      'JWT expired',
      "Your sign-in needs a refresh. Try again in a few seconds — the app's already working on it in the background.",
    ],
    ['  ', "Something didn't go through while launching the open house. Give it another try."],
    [
      'Error: Keep at least one variant before launching.',
      'Hit a snag while launching the open house: Keep at least one variant before launching.',
    ],
  ])('explain %j', (text, expected) => {
    expect(friendlyError(text, 'launching the open house')).toBe(expected);
  });
});

describe('open-house store', () => {
  beforeEach(() => {
    localStorage.clear();
    useOpenHouseStore.setState({ campaigns: [] });
    useOpenHouseStore.getState().clearDraft();
  });

  it('merge a known row, put a new one first and persist under tq_open_house_v1', () => {
    const s = () => useOpenHouseStore.getState();
    s().setCampaigns([{ id: 'a', status: 'scheduled', posts_published: 0 }]);
    s().upsertCampaign({ id: 'a', status: 'paused' });
    s().upsertCampaign({ id: 'b', status: 'scheduled' });
    expect(s().campaigns).toEqual([
      { id: 'b', status: 'scheduled' },
      { id: 'a', status: 'paused', posts_published: 0 },
    ]);
    s().patchDraftCampaign({ listing_id: 'L1' });
    s().upsertVariant({
      id: 'v',
      seq: 1,
      angle_id: 'a',
      angle_label: 'A',
      caption_title: '',
      caption_body: 'x',
      scheduled_for: at(14, 7),
      status: 'queued',
      scans_count: 0,
      bookings_count: 0,
    });
    s().discardVariant('v');
    const stored = JSON.parse(localStorage.getItem('tq_open_house_v1')!);
    expect(stored.state.draft).toMatchObject({
      campaign: { listing_id: 'L1' },
      variants: [{ id: 'v', _discarded: true }],
    });
    s().discardVariant('v');
    expect(s().draft.variants[0]!._discarded).toBe(false);
  });
});
