import './conversations.css';

import { useEffect, useMemo, useRef, useState } from 'react';

import { eventLogger } from '../telemetry/eventLogger';
import { Modal } from '../ui/Modal';
import { copyText } from '../lib/clipboard';
import {
  CATEGORY_CHIPS,
  fillTemplate,
  isCoachingCard,
  templatesFor,
  type PlaceholderValues,
  type ReplyTemplate,
} from './replyTemplates';
import type { TriageCategory } from './triage';

export const COPIED_MS = 2_200;

export interface SmartReplyModalProps {
  isOpen: boolean;
  onClose: () => void;
  category: string;
  vars: PlaceholderValues;
  onCopied?: (template: ReplyTemplate, text: string) => void;
}

export function SmartReplyModal({ isOpen, onClose, category, vars, onCopied }: SmartReplyModalProps) {
  const templates = useMemo(() => templatesFor(category), [category]);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    eventLogger.log('smart_reply.modal_opened', 'smart_reply', null, {
      category,
      templates_shown: templates.length,
    });
  }, [isOpen, category, templates.length]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const chip = CATEGORY_CHIPS[category as TriageCategory];

  const copy = async (template: ReplyTemplate, text: string) => {
    eventLogger.log('smart_reply.template_copied', 'smart_reply', null, {
      category,
      template_id: template.id,
      template_label: template.label,
      filled_length: text.length,
    });
    try {
      await copyText(text);
    } catch (error) {
      console.warn('[SmartReplyModal] copy failed:', error);
      return;
    }
    setCopiedId(template.id);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopiedId(null), COPIED_MS);
    onCopied?.(template, text);
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Smart Replies" size="lg">
      <div className="smart-replies" data-testid="smart-reply-modal">
        <p className="smart-replies-head">
          Category:{' '}
          {chip && (
            <span className="triage-chip" style={{ color: chip.color, background: chip.bg }}>
              {chip.label}
            </span>
          )}{' '}
          Click a template to copy. Paste in Messenger.
        </p>
        {templates.length === 0 && <p className="muted">No templates for this category yet.</p>}
        {templates.map((template) => {
          const coaching = isCoachingCard(template);
          const text = fillTemplate(template.template, vars);
          const copied = copiedId === template.id;
          return (
            <div
              key={template.id}
              className={coaching ? 'reply-card coaching' : 'reply-card'}
              data-testid={`template-${template.id}`}
            >
              <div className="reply-card-head">
                <strong>{template.label}</strong>
                {coaching ? (
                  <span className="coaching-badge">Coaching card</span>
                ) : (
                  <button
                    type="button"
                    className="btn-secondary"
                    style={copied ? { color: '#10b981' } : undefined}
                    onClick={() => void copy(template, text)}
                  >
                    {copied ? 'Copied' : 'Copy'}
                  </button>
                )}
              </div>
              <p className="reply-card-intent">{template.intent}</p>
              <p className={coaching ? 'reply-card-text plain' : 'reply-card-text'}>{text}</p>
            </div>
          );
        })}
      </div>
    </Modal>
  );
}

// The coach ships in the same chunk: both dialogs load together on first use.
export { BuyerAgreementCoach } from './BuyerAgreementCoach';

export default SmartReplyModal;
