import { useEffect, useState } from 'react';

import { ipc_api, type TrustedExtensionsAnswer } from '../../shared/ipc/api';

function allowedOn(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleDateString();
}

/** The browser extensions that may act for the agent through the bridge, and taking one off the list. */
export function TrustedExtensions() {
  const [answer, setAnswer] = useState<TrustedExtensionsAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    ipc_api
      .listTrustedExtensions()
      .then((a) => live && setAnswer(a))
      .catch((e: unknown) => live && setError(String(e)));
    return () => {
      live = false;
    };
  }, []);

  const remove = (id: string) => {
    setRemoving(id);
    setError(null);
    ipc_api
      .removeTrustedExtension(id)
      .then(setAnswer)
      .catch((e: unknown) => {
        setError(String(e));
        // The program may have taken it off for this run all the same.
        return ipc_api.listTrustedExtensions().then(setAnswer, () => undefined);
      })
      .finally(() => setRemoving(null));
  };

  return (
    <section className="settings-section" aria-label="Browser extensions">
      <h3>Browser extensions</h3>
      {answer && answer.configured.length > 0 ? (
        <p className="settings-help">
          This build connects only to its own companion extension ({answer.configured.join(', ')}).
        </p>
      ) : (
        <>
          <p className="settings-help">
            These extensions can post to Facebook Marketplace and read your conversations there for you. A new
            extension connects only after you allow it. A removed one is disconnected at once and asks again
            at the next start.
          </p>
          {answer && answer.trusted.length === 0 ? (
            <div className="settings-help">No browser extension is allowed yet.</div>
          ) : null}
          {answer && answer.trusted.length > 0 ? (
            <ul className="trusted-extensions">
              {answer.trusted.map((e) => (
                <li key={e.id} className="settings-row">
                  <div>
                    <code>{e.id}</code>
                    <div className="settings-help">
                      {e.version ? `Version ${e.version}` : 'Version not reported yet'} · allowed{' '}
                      {allowedOn(e.allowedAt)}
                    </div>
                  </div>
                  <button
                    type="button"
                    className="btn-danger"
                    aria-label={`Remove ${e.id}`}
                    disabled={removing !== null}
                    onClick={() => remove(e.id)}
                  >
                    {removing === e.id ? 'Removing…' : 'Remove'}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
        </>
      )}
      {error ? (
        <p className="settings-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}
