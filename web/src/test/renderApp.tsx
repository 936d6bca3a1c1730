import { act, render, screen, waitFor } from '@testing-library/react';

import { AppRoot } from '../app/AppRoot';
import { loadSignedInShell } from '../app/lazyPages';
import { resetStoredSessionForTests } from '../shared/auth/storedSession';
import { resetLanesForTests } from '../shared/ipc/lanes';
import { setShellForTests } from '../shared/ipc/shell';
import { recordedAnswer } from './contract';
import { FakeShell } from './fakeShell';

// The signed-in frame is a chunk of its own: loaded with this file, as it was when the routes imported
// it, and not inside a test's time.
await loadSignedInShell();

export function jwt(secondsFromNow: number): string {
  const b64 = (o: object) => btoa(JSON.stringify(o)).replace(/=+$/, '');
  return `${b64({ alg: 'none' })}.${b64({ exp: Math.floor(Date.now() / 1000) + secondsFromNow })}.x`;
}

/** A session as the program answers it, with tokens and a user of the test's own. */
export function session(n = 1) {
  const recorded = recordedAnswer<{ user: Record<string, unknown> }>('login', 'the seeded agent');
  return {
    ...recorded,
    access_token: jwt(3600),
    refresh_token: `rt-${n}`,
    user: { ...recorded.user, id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11', email: 'agent@example.com' },
  };
}

/** A shell with the calls every signed-in page makes. */
export function baseShell(): FakeShell {
  const store = new Map<string, string>();
  return new FakeShell()
    .on(
      'plugin:protected-storage|get',
      (a: Record<string, unknown> | undefined) => store.get(String(a?.key)) ?? null,
    )
    .on('plugin:protected-storage|set', (a: Record<string, unknown> | undefined) => {
      store.set(String(a?.key), String(a?.value));
      return null;
    })
    .on('plugin:protected-storage|delete', (a: Record<string, unknown> | undefined) => {
      store.delete(String(a?.key));
      return null;
    })
    .on('plugin:log|log', null)
    .on('get_extension_status', recordedAnswer('get_extension_status', 'no extension'))
    .on('list_trusted_extensions', { configured: [], trusted: [] })
    .on('get_config', {
      supabaseAnonKey: 'anon',
      supabaseUrl: 'https://project.example',
      backendUrl: 'https://app.example',
      r2PublicUrl: 'https://photos.example',
    });
}

/** Renders the whole page at `path`, signed in (restored from protected storage) or signed out. */
export async function renderApp(
  path: string,
  options: { signedIn: boolean; shell?: FakeShell; termsAccepted?: boolean; profile?: object },
) {
  const shell = options.shell ?? baseShell();
  setShellForTests(shell);
  resetLanesForTests();
  resetStoredSessionForTests();
  if (options.signedIn) {
    if (options.termsAccepted !== false) localStorage.setItem('tq_terms_accepted_version', '2026-06-04');
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify(
        options.profile ?? {
          displayName: 'Jane',
          licenseNumber: 'L',
          brokerage: 'B',
          brokerageLicense: 'BL',
        },
      ),
    );
    await shell.invoke('plugin:protected-storage|set', {
      key: 'tq_session',
      value: JSON.stringify(session(1)),
    });
    shell.on('refresh_token', session(2));
  }
  window.history.pushState({}, '', path);
  const utils = render(<AppRoot />);
  // The frame mounts every main page at once: on a loaded machine that takes a while.
  if (options.signedIn) await screen.findByRole('navigation', { name: 'Main' }, { timeout: 10_000 });
  else await waitFor(() => expect(document.querySelector('.auth-card')).not.toBeNull());
  // The frame is drawn before its effects have run: a signal sent now would find no listener yet.
  await act(async () => {});
  return { shell, ...utils };
}
