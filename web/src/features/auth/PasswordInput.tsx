import { useState, type InputHTMLAttributes } from 'react';

import { EyeIcon } from '../../shared/ui/icons';

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, 'type'> & {
  /** When given, the visibility is controlled by the parent (one eye for two fields). */
  visible?: boolean;
  onToggleVisible?: () => void;
  showToggle?: boolean;
};

export function PasswordInput({ visible, onToggleVisible, showToggle = true, className, ...rest }: Props) {
  const [ownVisible, setOwnVisible] = useState(false);
  const shown = visible ?? ownVisible;
  const toggle = onToggleVisible ?? (() => setOwnVisible((v) => !v));
  return (
    <div className="password-row">
      <input {...rest} type={shown ? 'text' : 'password'} className={className ?? 'input'} />
      {showToggle ? (
        <button
          type="button"
          className="eye-button"
          aria-label={shown ? 'Hide password' : 'Show password'}
          onClick={toggle}
        >
          <EyeIcon off={shown} />
        </button>
      ) : null}
    </div>
  );
}
