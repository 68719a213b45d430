// What is signed at a payment record's nonce, and what the chain says of
// the record: each transaction signed there as the record keeps it, and the
// record's next state from the node's answers about them. Kept apart from
// records.ts, which the start-up script loads.
import type { EthAccountInfo, EthTxRequest, EthTxStatus } from '../native/types';
import {
  isClosed,
  recordTxs,
  removePendingSettle,
  replacePendingSettle,
  settleKey,
  type PendingVaultSettle,
  type SlotTx,
  type SlotTxKind,
} from './records';

/** A transaction signed at a record's nonce, with what it signs. */
export const slotTx = (r: EthTxRequest, hash: string, kind: SlotTxKind, at: number): SlotTx => ({
  hash,
  kind,
  to: r.to,
  value: r.value,
  data: r.data,
  gasLimit: r.gas_limit,
  maxFeeWei: r.max_fee_per_gas,
  maxPriorityWei: r.max_priority_fee_per_gas,
  rpc: r.rpc || undefined,
  at,
});

/** The reads a record is settled from. */
export interface ChainReads {
  status: (hash: string, rpc?: string) => Promise<EthTxStatus>;
  account: (owner: string, rpc?: string) => Promise<Pick<EthAccountInfo, 'nonce'>>;
}

const TX_STATES: readonly string[] = ['mined', 'failed', 'pending', 'unknown'];

/** A status answer that names one of the four states; anything else means the chain could not be asked. */
export async function readState(reads: ChainReads, hash: string, rpc?: string): Promise<EthTxStatus['state']> {
  const st = await reads.status(hash, rpc);
  if (!st || typeof st !== 'object' || !TX_STATES.includes(st.state))
    throw new Error('the node gave an answer that could not be read');
  return st.state;
}

/**
 * What the node says of a record, as the record's next state; null when the
 * payment never went out (nothing at its nonce, and the node knows none of
 * its transactions), so the record can go. A mined transaction settles it:
 * the payment or a replacement landed (delivery next), a cancel landed or the
 * payment reverted (nothing was paid). While the node holds one unmined, the
 * record stays sent. When the nonce moved on but the node knows none of its
 * transactions, no one can say from here what happened: its fate is unknown.
 * Throws when the node cannot be asked, or answers what cannot be read.
 */
export async function settleRecord(
  e: PendingVaultSettle,
  reads: ChainReads,
  rpc?: string,
): Promise<PendingVaultSettle | null> {
  const txs = recordTxs(e);
  if (e.landed || isClosed(e) || (e.sentUnknown && !txs.length)) return e;
  const states = await Promise.all(txs.map((t) => readState(reads, t.hash, rpc)));
  const at = (state: EthTxStatus['state']) => txs.find((_, i) => states[i] === state);
  const mined = at('mined');
  if (mined) return { ...e, phase: mined.kind === 'cancel' ? 'cancelled' : 'sent', landed: mined.hash, inPool: false };
  const failed = at('failed');
  if (failed)
    return { ...e, phase: failed.kind === 'cancel' ? 'unknown' : 'failed', landed: failed.hash, inPool: false };
  if (at('pending')) return { ...e, phase: 'sent', inPool: true };
  const nonce = String((await reads.account(e.owner, rpc)).nonce);
  if (!/^\d+$/.test(nonce)) throw new Error('the node gave an account nonce that could not be read');
  if (BigInt(nonce) <= BigInt(e.nonce ?? '0'))
    return e.phase === 'sent' ? { ...e, phase: 'dropped', inPool: false } : null;
  return { ...e, phase: 'unknown', inPool: false };
}

/** Stores what the chain said of the record `e`: null removes it. */
export function storeSettled(e: PendingVaultSettle, next: PendingVaultSettle | null): void {
  if (next === null) removePendingSettle(settleKey(e));
  else if (next !== e) replacePendingSettle(settleKey(e), next);
}
