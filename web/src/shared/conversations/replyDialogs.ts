// The smart-reply dialog and the buyer-agreement coach load together, on first use.
export { BuyerAgreementCoach } from './BuyerAgreementCoach';
export { SmartReplyModal } from './SmartReplyModal';
