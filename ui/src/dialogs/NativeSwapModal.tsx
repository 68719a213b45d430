// The mint dialog ("Buy KELV"): the core token sent over IBC to the destination chain's mint intake.
import { PendingDialog } from './Pending';

export interface NativeSwapModalProps {
  /** The active account's address, any prefix. */
  account: string;
  onClose: () => void;
}

export function NativeSwapModal({ onClose }: NativeSwapModalProps) {
  return <PendingDialog title="Buy KELV" onClose={onClose} />;
}

export default NativeSwapModal;
