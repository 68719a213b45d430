// The dialogs any page can open. Each is its own module, fetched the first
// time it is opened; while it loads, a small dialog says so (and closes like
// the real one).
import type { ComponentType } from 'preact';
import { lazy, Suspense } from 'preact/compat';
import { Modal } from './Modal';
import type { NativeIbcTransferModalProps } from './NativeIbcTransferModal';
import type { NativeSendModalProps } from './NativeSendModal';
import type { NativeStakeModalProps } from './NativeStakeModal';
import type { NativeSwapModalProps } from './NativeSwapModal';
import type { SwapQuoteModalProps } from './SwapQuoteModal';

export { stakeTarget } from './stakeTarget';
export type {
  NativeIbcTransferModalProps,
  NativeSendModalProps,
  NativeStakeModalProps,
  NativeSwapModalProps,
  SwapQuoteModalProps,
};

const SIGNER = 'Loading signer…';
const SWAP = 'Loading swap…';
const VAULT_SIGNER = 'Loading vault signer…';

function Loading({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <Modal title={text} onClose={onClose}>
      <p class="muted">{text}</p>
    </Modal>
  );
}

function onDemand<P extends { onClose: () => void }>(
  load: () => Promise<{ default: ComponentType<P> }>,
  loading: string,
) {
  const Dialog = lazy(load);
  return function OnDemand(props: P) {
    return (
      <Suspense fallback={<Loading text={loading} onClose={props.onClose} />}>
        <Dialog {...props} />
      </Suspense>
    );
  };
}

export const NativeSendModal = onDemand<NativeSendModalProps>(() => import('./NativeSendModal'), SIGNER);
export const NativeIbcTransferModal = onDemand<NativeIbcTransferModalProps>(
  () => import('./NativeIbcTransferModal'),
  SIGNER,
);
export const NativeSwapModal = onDemand<NativeSwapModalProps>(() => import('./NativeSwapModal'), SIGNER);
export const SwapQuoteModal = onDemand<SwapQuoteModalProps>(() => import('./SwapQuoteModal'), SWAP);
export const NativeStakeModal = onDemand<NativeStakeModalProps>(() => import('./NativeStakeModal'), VAULT_SIGNER);
