// The IBC transfer dialog: the chain's own token to the user's own address on another chain of the stack.
import { PendingDialog } from './Pending';

export interface NativeIbcTransferModalProps {
  /** The active account's address, any prefix. */
  account: string;
  onClose: () => void;
}

export function NativeIbcTransferModal({ onClose }: NativeIbcTransferModalProps) {
  return <PendingDialog title="IBC transfer" onClose={onClose} />;
}

export default NativeIbcTransferModal;
