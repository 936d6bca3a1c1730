import { Component, type ErrorInfo, type ReactNode } from 'react';

import { APP_VERSION } from '../config/settings';
import { shellLog } from '../ipc/plugins';
import { eventLogger } from '../telemetry/eventLogger';

interface Props {
  children: ReactNode;
  pageName?: string;
  compact?: boolean;
}

interface State {
  error: Error | null;
}

/** Catches render errors of its subtree; per page (`compact`) or for the whole window. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? '';
    const line = `[ErrorBoundary] ${error.message}`;
    console.error(line, componentStack);
    void shellLog('error', `${line}\n${componentStack}`);
    try {
      eventLogger.log('react_error_boundary', 'error', undefined, {
        message: error.message,
        stack: (error.stack ?? '').slice(0, 2000),
        componentStack: componentStack.slice(0, 2000),
        url: window.location.pathname,
        appVersion: APP_VERSION,
        pageName: this.props.pageName,
        scope: this.props.compact ? 'page' : 'root',
      });
    } catch {
      // Logging must never keep the fallback from showing.
    }
  }

  private readonly retry = () => this.setState({ error: null });

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    const { pageName, compact } = this.props;
    return (
      <div className={`error-fallback ${compact ? 'compact' : 'root'}`} role="alert">
        {compact ? null : <div className="bang">!</div>}
        <h2 style={{ margin: 0 }}>
          {pageName ? `The ${pageName} tab hit a snag` : 'Hit a snag — give it another try'}
        </h2>
        <p style={{ margin: 0 }}>
          {error.message || 'Something unexpected happened. The rest of the app is fine.'}
        </p>
        {compact ? (
          <p style={{ margin: 0, opacity: 0.75 }}>
            The rest of the app is still working — switch tabs in the sidebar, or try this page again.
          </p>
        ) : null}
        <div className="actions">
          <button type="button" className="btn-primary" onClick={this.retry}>
            Try Again
          </button>
          <button type="button" className="btn-secondary" onClick={() => window.location.reload()}>
            Reload App
          </button>
        </div>
      </div>
    );
  }
}
