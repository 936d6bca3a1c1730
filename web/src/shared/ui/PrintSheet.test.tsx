import { installEventShell } from '../../test/eventShell';
import { PRINT_FAILED, PRINT_FINISHED, printSheet, type PrintNotice } from './PrintSheet';

const { send } = installEventShell();

function notices(): { notify: PrintNotice; seen: [string, string][] } {
  const seen: [string, string][] = [];
  return { notify: (message, type) => seen.push([message, type]), seen };
}

afterEach(() => vi.restoreAllMocks());

describe('printSheet', () => {
  it.each([
    {
      name: 'printed',
      event: PRINT_FINISHED,
      payload: {},
      seen: [['Printed “Open House — 12 Elm St”', 'success']],
    },
    {
      name: 'cancelled',
      event: PRINT_FAILED,
      payload: { error: 'the print was cancelled', cancelled: true },
      seen: [['Printing of “Open House — 12 Elm St” was cancelled', 'info']],
    },
    {
      name: 'failed',
      event: PRINT_FAILED,
      payload: { error: 'no printer answers', cancelled: false },
      seen: [['Could not print “Open House — 12 Elm St”: no printer answers', 'error']],
    },
  ])('tells the agent how the print ended: $name', async (c) => {
    const titles: string[] = [];
    vi.spyOn(window, 'print').mockImplementation(() => titles.push(document.title));
    document.title = 'Tressival';
    const { notify, seen } = notices();
    await printSheet('Open House — 12 Elm St', notify);
    expect(titles).toEqual(['Open House — 12 Elm St']);
    expect(document.title).toBe('Tressival');
    expect(seen).toEqual([]);
    send(c.event, c.payload);
    expect(seen).toEqual(c.seen);
    // An outcome belongs to one print: a stray second one is not shown again.
    send(c.event, c.payload);
    expect(seen).toEqual(c.seen);
  });

  it('keeps an earlier print’s outcome from reaching a later print', async () => {
    vi.spyOn(window, 'print').mockImplementation(() => {});
    const first = notices();
    const second = notices();
    await printSheet('Card A', first.notify);
    send(PRINT_FINISHED, {});
    await printSheet('Card B', second.notify);
    send(PRINT_FAILED, { error: 'out of paper', cancelled: false });
    expect(first.seen).toEqual([['Printed “Card A”', 'success']]);
    expect(second.seen).toEqual([['Could not print “Card B”: out of paper', 'error']]);
  });
});
