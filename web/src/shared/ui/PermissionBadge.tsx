import type { PermissionState } from '../permissions/permissionStatus';

const BADGES: Record<PermissionState, { icon: string; label: string; colour: string }> = {
  own: { icon: '🏠', label: 'Own brokerage', colour: '#16a34a' },
  needs_attestation: { icon: '🔒', label: 'Locked — confirm broker permission to post', colour: '#f59e0b' },
  approved: { icon: '✅', label: 'Approved to cross-market', colour: '#16a34a' },
  pending: { icon: '📤', label: 'Request pending', colour: '#f59e0b' },
  denied: { icon: '❌', label: 'Permission denied', colour: '#dc2626' },
  no_response: { icon: '🤷', label: 'No reply yet', colour: '#9ca3af' },
  draft: { icon: '📝', label: 'Draft (not sent)', colour: '#3b82f6' },
  expired: { icon: '⏱️', label: 'Permission expired', colour: '#9ca3af' },
  none: { icon: '🔘', label: 'Not requested', colour: '#6b7280' },
};

/** The icon alone, in its state's colour on a light tint of it; its label is the title. */
export function PermissionBadge({ state, compact = false }: { state: PermissionState; compact?: boolean }) {
  const badge = BADGES[state];
  return (
    <span
      className="permission-badge"
      title={badge.label}
      data-permission={state}
      style={{
        color: badge.colour,
        // 0x1f of 0xff: the colour at 12 %.
        background: state === 'none' ? 'transparent' : `${badge.colour}1f`,
        fontSize: compact ? 10 : 11,
      }}
    >
      {badge.icon}
    </span>
  );
}
