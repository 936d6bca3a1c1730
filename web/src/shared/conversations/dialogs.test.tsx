import { act, fireEvent, render, screen, within } from '@testing-library/react';

import { eventLogger } from '../telemetry/eventLogger';
import { BuyerAgreementCoach } from './BuyerAgreementCoach';
import { COPIED_MS, SmartReplyModal } from './SmartReplyModal';

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  vi.spyOn(eventLogger, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('SmartReplyModal', () => {
  it('logs the opening, keeps missing values as tokens and copies the filled text', async () => {
    const onCopied = vi.fn();
    render(
      <SmartReplyModal
        isOpen
        onClose={() => {}}
        category="buyer"
        vars={{ address: '12 Elm St', listing_brokerage: ' ', agent_first_name: 'Jane' }}
        onCopied={onCopied}
      />,
    );
    expect(eventLogger.log).toHaveBeenCalledWith('smart_reply.modal_opened', 'smart_reply', null, {
      category: 'buyer',
      templates_shown: 6,
    });
    const card = within(screen.getByTestId('template-buyer-pre-approved-tour'));
    const text = card.getByText(/^Awesome/).textContent!;
    expect(text).toContain('on behalf of {listing_brokerage}');
    expect(text.endsWith('Which works? Jane')).toBe(true);
    await act(async () => fireEvent.click(card.getByRole('button', { name: 'Copy' })));
    expect(writeText).toHaveBeenCalledWith(text);
    expect(onCopied).toHaveBeenCalledWith(expect.objectContaining({ id: 'buyer-pre-approved-tour' }), text);
    expect(eventLogger.log).toHaveBeenCalledWith('smart_reply.template_copied', 'smart_reply', null, {
      category: 'buyer',
      template_id: 'buyer-pre-approved-tour',
      template_label: 'Pre-approved + tour request',
      filled_length: text.length,
    });
    expect(card.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
  });

  it('shows coaching cards without a copy button and falls back to the copy command', async () => {
    vi.useFakeTimers();
    writeText.mockRejectedValue(new Error('denied'));
    const execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    render(<SmartReplyModal isOpen onClose={() => {}} category="scam" vars={{ agent_first_name: 'Jane' }} />);
    const coaching = within(screen.getByTestId('template-scam-internal-archive-note'));
    expect(coaching.getByText('Coaching card')).toBeInTheDocument();
    expect(coaching.queryByRole('button')).toBeNull();
    const card = within(screen.getByTestId('template-scam-in-person-az-only'));
    await act(async () => fireEvent.click(card.getByRole('button', { name: 'Copy' })));
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();
    expect(card.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(COPIED_MS));
    expect(card.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });

  it('says so when a category has no templates', () => {
    render(<SmartReplyModal isOpen onClose={() => {}} category="other" vars={{}} />);
    expect(screen.getByText('No templates for this category yet.')).toBeInTheDocument();
  });
});

describe('BuyerAgreementCoach', () => {
  it('filters objections, shows a response and builds the signing e-mail from the profile', () => {
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify({ firstName: 'Jane', brokerage: 'Desert Realty' }),
    );
    render(<BuyerAgreementCoach isOpen onClose={() => {}} buyerName="Sam" listingAddress="12 Elm St" />);
    const search = screen.getByPlaceholderText(
      "Search objections (e.g. 'commission', 'just one house', 'cash')",
    );
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('No matching objection. Try a broader term.')).toBeInTheDocument();
    fireEvent.change(search, { target: { value: 'commission' } });
    fireEvent.click(screen.getByRole('button', { name: /I'm not paying a commission/ }));
    expect(
      screen.getByText(`Response to "I'm not paying a commission, I thought the seller pays":`),
    ).toBeInTheDocument();
    const href = screen.getByRole('link', { name: 'Email BBA-signing request →' }).getAttribute('href')!;
    expect(decodeURIComponent(href)).toContain('Hi Sam,');
    expect(decodeURIComponent(href).endsWith('Jane\nDesert Realty')).toBe(true);
    expect(screen.queryByText(/^Tip: fill in your name/)).toBeNull();
  });

  it('suggests filling in the profile when it has no first name', () => {
    render(<BuyerAgreementCoach isOpen onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: /I just want to see one house/ }));
    expect(screen.getByText(/^Tip: fill in your name and brokerage/)).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Email BBA-signing request →' }).getAttribute('href')).toContain(
      '%5BYour%20name%5D',
    );
  });
});
