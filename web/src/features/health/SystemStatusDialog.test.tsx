import { fireEvent, render, screen } from '@testing-library/react';

import type { ConnectionHealth } from './healthText';
import { SystemStatusDialog } from './SystemStatusDialog';

const health: ConnectionHealth = {
  auth: { status: 'ok' },
  extension: { status: 'ok' },
  supabase: { status: 'down', error: 'fetch failed' },
  fb: { status: 'warn' },
};

describe('SystemStatusDialog recovery line', () => {
  it.each([
    ['a note', async () => 'Backend reachable again.', '✓ Backend reachable again.', 'var(--success)'],
    ['an error', async () => Promise.reject(new Error('Still offline')), '✕ Still offline', 'var(--warning)'],
    [
      'an error without a message',
      async () => Promise.reject(new Error('')),
      '✕ Recovery failed.',
      'var(--warning)',
    ],
  ])('shows %s in its colour', async (_, recover, line, colour) => {
    render(<SystemStatusDialog isOpen onClose={() => {}} health={health} recover={recover} />);
    fireEvent.click(screen.getByRole('button', { name: 'Re-check' }));
    const status = await screen.findByText(line);
    expect(status).toHaveAttribute('role', 'status');
    expect(status.style.color).toBe(colour);
  });
});
