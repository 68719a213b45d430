import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { NativeIbcTransferModal, NativeSendModal, NativeSwapModal, SwapQuoteModal } from './index';

const close = vi.fn();
const title = () => document.querySelector('.modal')?.getAttribute('aria-label');

describe('dialogs loaded on first use', () => {
  it.each([
    ['send', () => <NativeSendModal watchedAccount="morv1x" native onClose={close} />, 'Loading signer…'],
    ['IBC transfer', () => <NativeIbcTransferModal account="morv1x" onClose={close} />, 'Loading signer…'],
    ['mint', () => <NativeSwapModal account="morv1x" onClose={close} />, 'Loading signer…'],
    ['swap', () => <SwapQuoteModal account="morv1x" canSign native onClose={close} />, 'Loading swap…'],
  ])(
    '%s: a loading dialog that closes like the real one stands in until the module is there',
    async (_name, dialog, loading) => {
      close.mockClear();
      const host = document.body.appendChild(document.createElement('div'));
      onTestFinished(() => {
        render(null, host);
        host.remove();
      });
      await act(async () => render(dialog(), host));
      expect(title()).toBe(loading);
      await act(async () => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      });
      expect(close).toHaveBeenCalledTimes(1);
      await vi.waitFor(() => expect(title()).not.toBe(loading));
      expect(host.querySelector('.modal-close')).not.toBeNull();
    },
  );
});
