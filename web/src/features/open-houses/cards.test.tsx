import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

import { useListingsStore } from '../../shared/stores/listingsStore';
import { ToastProvider } from '../../shared/ui/Toast';
import { OpenHouseQrModal } from './OpenHouseQrModal';
import { contactCard, encodedText, printTitle } from './qrCard';
import { cardFileName, detailLine, drawSocialCard, wrapWords, type CardContext } from './socialCard';
import { SocialCardModal } from './SocialCardModal';

const profile = {
  firstName: 'Jane',
  brokerage: 'Desert Realty',
  phone: '(480) 555-1234',
  bookingUrl: 'https://cal.test/jane',
};

function recordingContext() {
  const texts: { text: string; x: number; y: number; font: string; align: string }[] = [];
  const fills: { style: unknown; rect: number[] }[] = [];
  const ctx: CardContext = {
    fillStyle: '',
    font: '',
    textAlign: 'left',
    textBaseline: 'alphabetic',
    fillRect(x, y, w, h) {
      fills.push({ style: this.fillStyle, rect: [x, y, w, h] });
    },
    fillText(text, x, y) {
      texts.push({ text, x, y, font: this.font, align: this.textAlign });
    },
    // Every character is 40 px wide at the address size.
    measureText: (t) => ({ width: t.length * 40 }),
    drawImage: vi.fn(),
    createLinearGradient: () => ({ addColorStop: vi.fn() }) as unknown as CanvasGradient,
  };
  return { ctx, texts, fills };
}

describe('QR card texts', () => {
  it.each([
    ['booking', profile, 'https://cal.test/jane'],
    ['booking', {}, ''],
    ['phone', { phone: '+1 (480) 555-1234' }, 'tel:+14805551234'],
    ['phone', { phone: '(480) 555-1234' }, 'tel:4805551234'],
    ['phone', {}, ''],
    [
      'email',
      { firstName: 'Jane' },
      'mailto:?subject=Saw your open house at 12 Elm St&body=Hi Jane, I came by your open house...',
    ],
    ['email', {}, 'mailto:'],
    ['custom', {}, 'typed'],
  ] as const)('encode %s for %o', (kind, p, text) => {
    expect(encodedText(kind, p, '12 Elm St', 'typed')).toBe(text);
  });

  it('write the contact card with the present fields only', () => {
    expect(contactCard(profile)).toBe(
      'BEGIN:VCARD\nVERSION:3.0\nFN:Jane\nORG:Desert Realty\nTEL;TYPE=CELL:(480) 555-1234\nURL:https://cal.test/jane\nEND:VCARD',
    );
    expect(contactCard({ brokerage: 'B' })).toBe('BEGIN:VCARD\nVERSION:3.0\nORG:B\nEND:VCARD');
  });

  it('name the printed page after the address', () => {
    expect(printTitle(' A & B ')).toBe('Open House — A & B');
    expect(printTitle('')).toBe('Open House — ');
  });
});

describe('social card', () => {
  it('lay out the detail line', () => {
    const full = { city: 'Mesa', state: 'AZ', list_price: 525000, bedrooms: 3, bathrooms: 2, sqft: 1850 };
    expect(detailLine(full, 'just-listed')).toBe('Mesa, AZ · $525,000 · 3 bd · 2 ba · 1,850 sqft');
    expect(detailLine(full, 'just-sold')).toBe('Mesa, AZ · 3 bd · 2 ba · 1,850 sqft');
    expect(detailLine({ city: 'Mesa', bathrooms: 2 }, 'open-house')).toBe('Mesa · 2 ba');
    expect(detailLine({}, 'just-listed')).toBe('');
  });

  it('wrap greedily to two lines and drop the rest', () => {
    const measure = (t: string) => t.length * 10;
    expect(wrapWords(measure, 'aaa bbb ccc ddd eee', 75)).toEqual(['aaa bbb', 'ccc ddd']);
    expect(wrapWords(measure, 'short', 75)).toEqual(['short']);
  });

  it.each([
    ['just-listed', '12 Elm St., #4.', 'just-listed-12-elm-st-4-.png'],
    ['open-house', '', 'open-house-card.png'],
  ] as const)('name the %s file for %j', (t, address, name) => {
    expect(cardFileName(t, address)).toBe(name);
  });

  it('draw the bar, the headline, the wrapped address, details and the signature', () => {
    const { ctx, texts, fills } = recordingContext();
    const listing = {
      address: '1234 Very Long Boulevard Name Northeast Unit 5',
      city: 'Mesa',
      list_price: 500000,
    };
    drawSocialCard(ctx, { template: 'price-drop', listing, profile });
    expect(fills[0]).toEqual({ style: '#0a0a0a', rect: [0, 0, 1080, 1080] });
    expect(fills).toContainEqual({ style: '#ea580c', rect: [0, 0, 1080, 88] });
    expect(texts.map((t) => [t.text, t.x, t.y])).toEqual([
      ['PRICE IMPROVED', 540, 44],
      ['1234 Very Long Boulevard', 40, 820],
      ['Name Northeast Unit 5', 40, 896],
      ['Mesa · $500,000', 40, 980],
      ['Jane · Desert Realty', 40, 1030],
      ['DM me to schedule', 1040, 1030],
    ]);
    expect(texts.at(-1)!.align).toBe('right');
  });

  it('cover the canvas with the photo, centred', () => {
    const { ctx } = recordingContext();
    const photo = { width: 2000, height: 1000 } as unknown as HTMLImageElement;
    drawSocialCard(ctx, { template: 'just-listed', listing: {}, profile: { brokerage: 'B' }, photo });
    expect(ctx.drawImage).toHaveBeenCalledWith(photo, -540, 0, 2160, 1080);
  });
});

describe('card dialogs', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it('disable printing without a booking link and print a card for the chosen kind', async () => {
    localStorage.setItem('tq_agent_profile', JSON.stringify({ firstName: 'Jane', phone: '(480) 555-1234' }));
    const titles: string[] = [];
    const print = vi.spyOn(window, 'print').mockImplementation(() => titles.push(document.title));
    const open = vi.spyOn(window, 'open');
    document.title = 'Tressival';
    render(<OpenHouseQrModal isOpen onClose={() => {}} />, { wrapper: ToastProvider });
    expect(screen.getByText('Set in Settings → Your Profile first')).toBeInTheDocument();
    expect(
      screen.getByText('Fill out the linked profile field first (Settings → Your Profile).'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Print QR card' })).toBeDisabled();
    expect(screen.queryByTestId('qr-print-card')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /Call me/ }));
    expect(screen.getByText('tel:4805551234')).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'QR code' }).getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
    fireEvent.change(screen.getByLabelText('Address'), { target: { value: '12 Elm St' } });
    fireEvent.change(screen.getByLabelText('Headline'), { target: { value: '<script>x</script>' } });
    fireEvent.click(screen.getByRole('button', { name: 'Print QR card' }));
    // The page prints itself: its print sheet holds the card, no window is opened.
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(open).not.toHaveBeenCalled();
    expect(titles).toEqual(['Open House — 12 Elm St']);
    expect(document.title).toBe('Tressival');
    const card = screen.getByTestId('qr-print-card');
    expect(card.closest('.print-sheet')?.parentElement).toBe(document.body);
    expect(within(card).getByRole('heading', { level: 1 })).toHaveTextContent('<script>x</script>');
    expect(card.querySelector('script')).toBeNull();
    expect(within(card).getByRole('heading', { level: 2 })).toHaveTextContent('12 Elm St');
    expect(within(card).getByRole('img', { name: 'Scan to connect' }).getAttribute('src')).toBe(
      screen.getByRole('img', { name: 'QR code' }).getAttribute('src'),
    );
    expect(card).toHaveTextContent('Scan with your phone camera');
    expect(card.querySelector('.footer')).toHaveTextContent('Jane');
    fireEvent.change(screen.getByLabelText('Address'), { target: { value: ' ' } });
    expect(within(card).queryByRole('heading', { level: 2 })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /Custom URL/ }));
    expect(screen.getByText('Enter a URL above to generate the QR.')).toBeInTheDocument();
    expect(screen.queryByTestId('qr-print-card')).toBeNull();
    fireEvent.change(screen.getByLabelText('Custom URL'), { target: { value: 'x'.repeat(130) } });
    expect(screen.getByText(`${'x'.repeat(120)}…`)).toBeInTheDocument();
  });

  it('render a card for the chosen listing, and report a photo source that blocks export', async () => {
    const listing = { id: 'L1', address: '12 Elm St', city: 'Mesa' };
    useListingsStore.setState({
      mlsListings: [listing],
      liveListings: [{ id: 'F1', address: '9 Oak', city: 'Tempe' }],
    });
    const { ctx } = recordingContext();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(
      ctx as unknown as CanvasRenderingContext2D,
    );
    const toDataURL = vi
      .spyOn(HTMLCanvasElement.prototype, 'toDataURL')
      .mockReturnValue('data:image/png;base64,AAAA');
    render(<SocialCardModal isOpen onClose={() => {}} />, { wrapper: ToastProvider });
    expect(screen.getByText('Pick a listing above to preview.')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('Search by address or city'), {
      target: { value: ' TEMPE ' },
    });
    expect(screen.queryByText('12 Elm St · Mesa')).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('Search by address or city'), { target: { value: '' } });
    fireEvent.click(screen.getByText('12 Elm St · Mesa'));
    expect(await screen.findByRole('img', { name: 'Social card preview' })).toHaveAttribute(
      'src',
      'data:image/png;base64,AAAA',
    );

    const downloads: string[] = [];
    const blobs: Blob[] = [];
    Object.defineProperty(URL, 'createObjectURL', {
      configurable: true,
      value: (blob: Blob) => {
        blobs.push(blob);
        return 'blob:card';
      },
    });
    Object.defineProperty(URL, 'revokeObjectURL', { configurable: true, value: () => {} });
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push(this.download);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Download PNG' }));
    await waitFor(() => expect(downloads).toEqual(['just-listed-12-elm-st.png']));
    // The preview's bytes, not its address: the window saves blob: data and refuses data: navigations.
    expect(blobs.map((b) => [b.type, b.size])).toEqual([['image/png', 3]]);

    toDataURL.mockImplementation(() => {
      throw new DOMException('Tainted canvases may not be exported.', 'SecurityError');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Just Sold' }));
    expect(
      await screen.findByText(/The listing photo source blocks cross-origin export/),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download PNG' })).toBeDisabled();
    await act(async () => {});
  });
});
