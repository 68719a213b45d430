import { Component, type ComponentChildren } from 'preact';
import { errorText } from '../chains/errors';

interface State {
  error: unknown;
}

/** Shows a clear message in place of a page whose module failed to load or render. */
export class PageBoundary extends Component<{ children?: ComponentChildren }, State> {
  state: State = { error: undefined };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('unknown failure') };
  }

  componentDidCatch(error: unknown): void {
    console.warn('[page] could not show this page:', errorText(error));
  }

  render() {
    if (this.state.error === undefined) return this.props.children;
    return (
      <div class="empty-panel invalid page-failed" role="alert">
        <p>This part of the wallet could not be loaded.</p>
        <p class="err-detail">{errorText(this.state.error) || 'unknown failure'}</p>
        <button type="button" class="btn" onClick={() => window.location.reload()}>
          Reload
        </button>
      </div>
    );
  }
}
