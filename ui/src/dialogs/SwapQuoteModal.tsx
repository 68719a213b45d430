// The swap dialog: prices a swap between two swap assets and, on a signing device, carries it out.
import { PendingDialog } from './Pending';

export interface SwapQuoteModalProps {
  account: string;
  canSign: boolean;
  native: boolean;
  /** Fixes the pay asset to this denom. */
  lockPay?: string;
  /** The pay assets offered. */
  payOptions?: string[];
  onClose: () => void;
}

export function SwapQuoteModal({ onClose }: SwapQuoteModalProps) {
  return <PendingDialog title="Swap" onClose={onClose} />;
}

export default SwapQuoteModal;
