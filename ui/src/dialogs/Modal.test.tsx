import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished } from 'vitest';
import { Modal } from './Modal';

describe('the dialog keeps the keyboard inside', () => {
  // Shift+Tab as Chromium names it, and as WebKitGTK does (the key is ISO_Left_Tab there).
  it.each([
    ['Tab', { key: 'Tab', code: 'Tab', shiftKey: true }],
    ['an unnamed key on the Tab key', { key: 'Unidentified', code: 'Tab', shiftKey: true }],
  ])('Shift+Tab named %s on the first control moves to the last', async (_name, init) => {
    const host = document.body.appendChild(document.createElement('div'));
    onTestFinished(() => {
      render(null, host);
      host.remove();
    });
    await act(async () =>
      render(
        <Modal title="Keys" onClose={() => undefined}>
          <button type="button">first</button>
          <button type="button">last</button>
        </Modal>,
        host,
      ),
    );
    const close = host.querySelector<HTMLButtonElement>('.modal-close')!;
    close.focus();
    const press = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    close.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(document.activeElement?.textContent).toBe('last');
  });
});
