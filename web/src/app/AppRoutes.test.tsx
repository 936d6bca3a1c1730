import { act, fireEvent, screen, waitFor } from '@testing-library/react';

import { renderApp } from '../test/renderApp';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

const visiblePage = () =>
  [...document.querySelectorAll('[data-page-path]')]
    .filter((el) => !(el as HTMLElement).hidden)
    .map((el) => el.getAttribute('data-page-path'));

describe('routes', () => {
  it('send a signed-out visitor to the sign-in screen', async () => {
    await renderApp('/listings', { signedIn: false });
    expect(window.location.pathname).toBe('/login');
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeInTheDocument();
  });

  it('send a signed-in agent who opens /login to the map, replacing the history entry', async () => {
    const before = window.history.length;
    await renderApp('/login', { signedIn: true });
    await waitFor(() => expect(window.location.pathname).toBe('/'));
    expect(window.history.length).toBe(before + 1);
    expect(visiblePage()).toEqual(['/']);
  });

  it.each(['/open-houses', '/campaigns', '/request-permission'])('redirect %s to the map', async (path) => {
    await renderApp(path, { signedIn: true });
    await waitFor(() => expect(window.location.pathname).toBe('/'));
  });

  it('keep the open-house and campaign pages mounted while another page shows', async () => {
    await renderApp('/listings', { signedIn: true });
    expect(visiblePage()).toEqual(['/listings']);
    expect(await screen.findByTestId('page-open-houses')).not.toBeVisible();
    expect(await screen.findByTestId('page-campaigns')).not.toBeVisible();
  });

  it('render the posting page through the nested routes, beside the hidden main pages', async () => {
    await renderApp('/posting', { signedIn: true });
    expect(screen.getByTestId('page-posting')).toBeVisible();
    expect(visiblePage()).toEqual([]);
    expect(screen.getByTestId('page-map')).not.toBeVisible();
  });

  it('show the frame with an empty content area for an unknown path', async () => {
    await renderApp('/no-such-page', { signedIn: true });
    expect(visiblePage()).toEqual([]);
    expect(screen.queryByTestId('page-posting')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign Out' })).toBeInTheDocument();
  });

  it("pull the agent's public profile once the session is wired, merging it into the local one", async () => {
    const fetchMock = vi.fn(async (url: string | URL | Request) =>
      String(url).includes('/rest/v1/agent_profiles')
        ? new Response(JSON.stringify([{ booking_url: 'https://book.example/jane' }]), { status: 200 })
        : new Response('[]', { status: 200 }),
    );
    vi.stubGlobal('fetch', fetchMock);
    try {
      await renderApp('/', { signedIn: true });
      await waitFor(() =>
        expect(JSON.parse(localStorage.getItem('tq_agent_profile')!)).toMatchObject({
          displayName: 'Jane',
          bookingUrl: 'https://book.example/jane',
        }),
      );
      // The merged profile may be pushed back meanwhile (a POST to the bare table address): not a pull.
      const pulls = fetchMock.mock.calls.filter(([u]) => String(u).includes('/rest/v1/agent_profiles?'));
      expect(pulls).toHaveLength(1);
      expect(String(pulls[0]![0])).toBe(
        'https://project.example/rest/v1/agent_profiles?user_id=eq.6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11&select=*&limit=1',
      );
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('mark onboarding as seen on the first signed-in mount', async () => {
    await renderApp('/', { signedIn: true });
    expect(localStorage.getItem('tq_onboarding_complete')).toBe('true');
  });

  it('open dialogs by their window events and store the seen version when what’s new closes', async () => {
    await renderApp('/', { signedIn: true });
    act(() => {
      window.dispatchEvent(new CustomEvent('tq-open-whats-new'));
    });
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent("What's new in v1.2.84");
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(localStorage.getItem('tq_whatsnew_seen_version')).toBe('1.2.84');
  });
});
