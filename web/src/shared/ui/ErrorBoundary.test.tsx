import { fireEvent, render, screen } from '@testing-library/react';

import { FakeShell } from '../../test/fakeShell';
import { setShellForTests } from '../ipc/shell';
import { ErrorBoundary } from './ErrorBoundary';

let fail = true;
function Flaky() {
  if (fail) throw new Error('listing table broke');
  return <p>recovered</p>;
}

beforeEach(() => {
  const shell = new FakeShell().on('plugin:log|log', null);
  setShellForTests(shell);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => setShellForTests(null));

describe('ErrorBoundary', () => {
  it("shows a page's compact fallback while its neighbours keep working, and Try Again re-renders it", () => {
    fail = true;
    render(
      <>
        <ErrorBoundary compact pageName="Listings">
          <Flaky />
        </ErrorBoundary>
        <p>sidebar</p>
      </>,
    );
    expect(screen.getByText('The Listings tab hit a snag')).toBeInTheDocument();
    expect(screen.getByText('listing table broke')).toBeInTheDocument();
    expect(
      screen.getByText(
        'The rest of the app is still working — switch tabs in the sidebar, or try this page again.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('sidebar')).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('[ErrorBoundary] listing table broke', expect.any(String));
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    expect(screen.getByText('recovered')).toBeInTheDocument();
  });

  it('fills the window at the root', () => {
    fail = true;
    render(
      <ErrorBoundary>
        <Flaky />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Hit a snag — give it another try')).toBeInTheDocument();
    expect(screen.getByText('!')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Reload App' })).toBeInTheDocument();
  });
});
