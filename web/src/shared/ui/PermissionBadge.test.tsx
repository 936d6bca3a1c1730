import { render, screen } from '@testing-library/react';

import type { PermissionState } from '../permissions/permissionStatus';
import { PermissionBadge } from './PermissionBadge';

describe('PermissionBadge', () => {
  it.each<[PermissionState, string, string, string]>([
    ['own', '🏠', 'Own brokerage', 'rgb(22, 163, 74)'],
    ['needs_attestation', '🔒', 'Locked — confirm broker permission to post', 'rgb(245, 158, 11)'],
    ['denied', '❌', 'Permission denied', 'rgb(220, 38, 38)'],
    ['draft', '📝', 'Draft (not sent)', 'rgb(59, 130, 246)'],
  ])('%s: the icon in its colour on the colour at 12 %%', (state, icon, label, colour) => {
    render(<PermissionBadge state={state} />);
    const badge = screen.getByTitle(label);
    expect(badge).toHaveTextContent(icon);
    expect(badge.style.color).toBe(colour);
    const tint = colour.replace('rgb(', 'rgba(').replace(')', ', 0.12)');
    expect(badge.style.background).toBe(tint);
    expect(badge.style.fontSize).toBe('11px');
  });

  it('has no tint when nothing was requested, and is 10 px when compact', () => {
    render(<PermissionBadge state="none" compact />);
    const badge = screen.getByTitle('Not requested');
    expect(badge.style.background).toBe('transparent');
    expect(badge.style.color).toBe('rgb(107, 114, 128)');
    expect(badge.style.fontSize).toBe('10px');
  });
});
