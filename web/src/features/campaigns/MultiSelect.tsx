import { useEffect, useRef, useState } from 'react';

export interface MultiSelectProps {
  label: string;
  options: { value: string; count: number }[];
  selected: string[];
  onChange: (values: string[]) => void;
}

export function MultiSelect({ label, options, selected, onChange }: MultiSelectProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const q = query.toLowerCase();
  const shown = options.filter((o) => o.value.toLowerCase().includes(q));
  const toggle = (value: string) =>
    onChange(selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value]);

  return (
    <div className="multi-select" ref={ref}>
      <button type="button" className="btn-secondary" onClick={() => setOpen((o) => !o)}>
        {selected.length > 0 ? `${selected.length} selected` : `All ${label}`}
      </button>
      {open ? (
        <div className="multi-select-panel card">
          <input
            className="input"
            placeholder="Search..."
            value={query}
            autoFocus
            onChange={(e) => setQuery(e.target.value)}
          />
          <div className="multi-select-options">
            {shown.length === 0 ? <div className="campaign-muted">No matches</div> : null}
            {shown.map((o) => (
              <label key={o.value} className="multi-select-option">
                <input
                  type="checkbox"
                  checked={selected.includes(o.value)}
                  onChange={() => toggle(o.value)}
                />
                {o.value} ({o.count})
              </label>
            ))}
          </div>
          {selected.length > 0 ? (
            <button type="button" className="btn-secondary" onClick={() => onChange([])}>
              Clear all
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
