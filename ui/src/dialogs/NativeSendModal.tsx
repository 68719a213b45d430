// The send dialog: a bank send from the device vault on one chain.
import type { ChainRecord } from '../chains/registry';
import { PendingDialog } from './Pending';

export interface NativeSendModalProps {
  initialChain?: ChainRecord;
  /** The active account's address, any prefix. */
  watchedAccount: string;
  native: boolean;
  onClose: () => void;
}

export function NativeSendModal({ initialChain, onClose }: NativeSendModalProps) {
  return <PendingDialog title={initialChain ? `Send on ${initialChain.name}` : 'Send'} onClose={onClose} />;
}

export default NativeSendModal;
