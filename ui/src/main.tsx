// Boot: mounts either the application or, with ?preview=vault|staking|swap,
// one preview screen with sample data.
import type { ComponentType } from 'preact';
import { render } from 'preact';
import { PUBLIC_GLOBAL } from './native/globals';
import './styles.css';

const PREVIEWS: Record<string, () => Promise<{ default: ComponentType }>> = {
  vault: () => import('./previews/VaultPreview'),
  staking: () => import('./previews/StakingPreview'),
  swap: () => import('./previews/SwapPreview'),
};

function showBootFailure(root: HTMLElement, error: unknown): void {
  const panel = document.createElement('div');
  panel.className = 'empty-panel invalid';
  panel.setAttribute('role', 'alert');
  panel.textContent = `The wallet could not be loaded: ${error instanceof Error ? error.message : String(error)}`;
  root.replaceChildren(panel);
}

async function boot(): Promise<void> {
  const root = document.getElementById('root');
  if (!root) return;
  const preview = typeof window === 'undefined' ? null : new URLSearchParams(window.location.search).get('preview');
  try {
    const loadPreview =
      preview && Object.prototype.hasOwnProperty.call(PREVIEWS, preview) ? PREVIEWS[preview] : undefined;
    if (loadPreview) {
      (window as unknown as Record<string, unknown>)[PUBLIC_GLOBAL] = {};
      const { default: Preview } = await loadPreview();
      render(
        <div class="preview" data-preview={preview}>
          <Preview />
        </div>,
        root,
      );
      return;
    }
    const { App } = await import('./App');
    render(<App />, root);
  } catch (e) {
    showBootFailure(root, e);
  }
}

void boot();
