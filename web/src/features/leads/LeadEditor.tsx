import { useState } from 'react';

import { LEAD_STAGES, useLeadsStore, type Lead, type LeadStage } from '../../shared/leads/leadsStore';
import { Modal } from '../../shared/ui/Modal';
import { editorValues, readEditor, type EditorValues } from './leadRules';

export function LeadEditor({ lead, onClose }: { lead: Lead | null; onClose: () => void }) {
  const [values, setValues] = useState<EditorValues>(() => editorValues(lead));
  const [criteriaOpen, setCriteriaOpen] = useState(!!lead?.buyerCriteria);
  const set = (key: keyof EditorValues) => (e: { target: { value: string } }) =>
    setValues((v) => ({ ...v, [key]: e.target.value }));

  const save = () => {
    const fields = readEditor(values);
    const store = useLeadsStore.getState();
    if (lead) store.updateLead(lead.id, fields);
    else store.addLead(fields);
    onClose();
  };

  return (
    <Modal
      isOpen
      onClose={onClose}
      title={lead ? 'Edit lead' : 'Add lead'}
      size="md"
      footer={
        <>
          <button type="button" className="btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn-primary" onClick={save}>
            {lead ? 'Save' : 'Add lead'}
          </button>
        </>
      }
    >
      <form
        className="lead-editor"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <label>
          Name
          <input value={values.name} placeholder="Buyer name from FB profile" onChange={set('name')} />
        </label>
        <label>
          Listing address (which post brought them in)
          <input value={values.listingAddress} onChange={set('listingAddress')} />
        </label>
        <label>
          Messenger thread ID (optional)
          <input
            value={values.conversationId}
            placeholder="Paste the t/ part of the Messenger URL"
            onChange={set('conversationId')}
          />
          <small className="muted">Lets the Thread button on the card open the exact Messenger chat.</small>
        </label>
        <label>
          Notes
          <textarea
            rows={3}
            value={values.notes}
            placeholder="Budget, timeline, financing, anything you want to remember"
            onChange={set('notes')}
          />
        </label>
        <label>
          Stage
          <select
            value={values.stage}
            onChange={(e) => setValues((v) => ({ ...v, stage: e.target.value as LeadStage }))}
          >
            {LEAD_STAGES.map((s) => (
              <option key={s.id} value={s.id}>
                {s.label}
              </option>
            ))}
          </select>
        </label>
        <details open={criteriaOpen} onToggle={(e) => setCriteriaOpen((e.target as HTMLDetailsElement).open)}>
          <summary>Buyer criteria (optional — powers the listings-match panel)</summary>
          <div className="lead-criteria">
            <label>
              Min price
              <input value={values.priceMin} inputMode="numeric" onChange={set('priceMin')} />
            </label>
            <label>
              Max price
              <input value={values.priceMax} inputMode="numeric" onChange={set('priceMax')} />
            </label>
            <label>
              Min bedrooms
              <input type="number" min={0} value={values.bedsMin} onChange={set('bedsMin')} />
            </label>
            <label>
              Min bathrooms
              <input type="number" min={0} step={0.5} value={values.bathsMin} onChange={set('bathsMin')} />
            </label>
            <label>
              Target cities (comma-separated)
              <input value={values.cities} onChange={set('cities')} />
            </label>
          </div>
        </details>
      </form>
    </Modal>
  );
}
