import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { productSiteUrl, supportMailbox } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { DOM_SIGNALS, dispatchSignal } from '../../shared/stores/storedKeys';
import { groupEntries, highlightParts, type PaletteAction } from './paletteEntries';

export const FOCUS_DELAY_MS = 50;

export interface CommandPaletteProps {
  isOpen: boolean;
  onClose: () => void;
  onToggleDarkMode: () => void;
}

function Highlighted({ query, label }: { query: string; label: string }) {
  return (
    <>
      {highlightParts(query, label).map((part, i) =>
        part.hit ? (
          <span key={i} className="palette-hit">
            {part.text}
          </span>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function CommandPalette({ isOpen, onClose, onToggleDarkMode }: CommandPaletteProps) {
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    setQuery('');
    setSelected(0);
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isOpen]);

  const groups = useMemo(() => groupEntries(query), [query]);
  const rows = useMemo(() => groups.flatMap((g) => g.rows), [groups]);

  useEffect(() => {
    if (!isOpen) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-row="${selected}"]`);
    // jsdom has no layout, so no scrollIntoView either.
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, isOpen]);

  if (!isOpen) return null;

  const perform = (action: PaletteAction): unknown => {
    switch (action.kind) {
      case 'navigate':
        return navigate(action.path);
      case 'toggleDarkMode':
        return onToggleDarkMode();
      case 'sync':
        return ipc_api.syncViaExtension([]).catch((error: unknown) => {
          console.error('[CommandPalette] Sync via extension failed:', error);
          dispatchSignal(DOM_SIGNALS.openSyncModal);
        });
      case 'openDocs':
        return openInBrowser(`${productSiteUrl}/faq.html`);
      case 'contactSupport':
        return openInBrowser(`mailto:${supportMailbox}`);
    }
  };

  const run = (index: number) => {
    const row = rows[index];
    if (!row) return;
    try {
      const outcome = perform(row.entry.action);
      if (outcome instanceof Promise) {
        outcome.catch((error: unknown) => console.error('[CommandPalette] action threw:', error));
      }
    } catch (error) {
      console.error('[CommandPalette] action threw:', error);
    }
    onClose();
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((s) => Math.min(s + 1, Math.max(rows.length - 1, 0)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((s) => Math.max(s - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(selected);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };

  return (
    <div
      className="palette-backdrop"
      data-testid="palette-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="palette-card" role="dialog" aria-label="Command palette">
        <div className="palette-search">
          <span aria-hidden="true">⌕</span>
          <input
            ref={inputRef}
            className="palette-input"
            placeholder="Type a command or search..."
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
            aria-label="Search commands"
          />
          <kbd className="palette-kbd">ESC</kbd>
        </div>
        <div className="palette-list" ref={listRef} role="listbox">
          {rows.length === 0 ? (
            <div className="palette-empty">No matching commands</div>
          ) : (
            groups.map((group) => (
              <div key={group.category} role="group" aria-label={group.category}>
                <div className="palette-group">{group.category}</div>
                {group.rows.map(({ entry, index }) => (
                  <div
                    key={entry.id}
                    data-row={index}
                    data-id={entry.id}
                    role="option"
                    aria-selected={index === selected}
                    className={`palette-row${index === selected ? ' selected' : ''}`}
                    onMouseMove={() => setSelected(index)}
                    onClick={() => run(index)}
                  >
                    <Highlighted query={query} label={entry.label} />
                  </div>
                ))}
              </div>
            ))
          )}
        </div>
        <div className="palette-footer">
          <span>
            <kbd>↑</kbd> <kbd>↓</kbd> navigate
          </span>
          <span>
            <kbd>↵</kbd> select
          </span>
          <span className="palette-count">{rows.length} commands</span>
        </div>
      </div>
    </div>
  );
}
