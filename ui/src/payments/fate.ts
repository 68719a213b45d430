// What is signed at a payment record's nonce, and what the chain says of
// the record: each transaction signed there as the record keeps it, and the
// record's next state from the node's answers about them. Kept apart from
// records.ts, which the start-up script loads.
import type { EthAccountInfo, EthTxRequest, EthTxStatus } from '../native/types';
import {
  recordChainId,
  recordNonce,
  recordTxs,
  removePendingSettle,
  replacePendingSettle,
  settleKey,
  unreadableWhy,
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

/** The reads a record is settled from: a transaction's state, and the account's nonces (pending, and latest: mined only). */
export interface ChainReads {
  status: (hash: string, rpc?: string) => Promise<EthTxStatus>;
  account: (owner: string, rpc?: string) => Promise<Pick<EthAccountInfo, 'nonce'> & { latest_nonce?: string }>;
}

const TX_STATES: readonly string[] = ['mined', 'failed', 'pending', 'unknown'];

/** A status answer that names one of the four states; anything else means the chain could not be asked. */
export async function readState(reads: ChainReads, hash: string, rpc?: string): Promise<EthTxStatus['state']> {
  const st = await reads.status(hash, rpc);
  if (!st || typeof st !== 'object' || !TX_STATES.includes(st.state))
    throw new Error('the node gave an answer that could not be read');
  return st.state;
}

const wholeNumber = (v: unknown, what: string): bigint => {
  if (typeof v !== 'string' || !/^(0|[1-9]\d*)$/.test(v))
    throw new Error(`the node gave ${what} that could not be read`);
  return BigInt(v);
};

/** The account's pending nonce (waiting transactions counted) and latest nonce (mined ones only), read strictly. */
export async function readNonces(reads: ChainReads, owner: string, rpc?: string) {
  const info = await reads.account(owner, rpc);
  return {
    pending: wholeNumber(info?.nonce, 'an account nonce'),
    latest: wholeNumber(info?.latest_nonce, 'a mined account nonce'),
  };
}

/**
 * Another transaction the wallet knows to have spent the nonce of `e`: a
 * record of the same owner, chain and nonce that saw one of its own mined.
 */
function knownSpender(e: PendingVaultSettle, others: readonly PendingVaultSettle[]): string | undefined {
  return others.find(
    (o) =>
      o.landed &&
      o.landed !== e.payTx &&
      String(o.owner).toLowerCase() === e.owner.toLowerCase() &&
      recordChainId(o) === recordChainId(e) &&
      o.nonce === e.nonce,
  )?.landed;
}

/**
 * What the node says of a record, as the record's next state; null when the
 * payment never went out (a record still being signed: nothing at its nonce,
 * and the node knows none of its transactions), so the record can go. A
 * mined transaction settles it: the payment or a replacement landed (delivery
 * next), a cancel landed or the payment reverted (nothing was paid). While
 * the node holds one unmined, the record is sent and waits in the pool. A
 * payment is given up only on proof: once its nonce is spent by a mined
 * transaction (the latest nonce passed it) and none of its own is mined, it
 * is dropped, naming that transaction where the wallet knows it (a record
 * being signed, or one of unknown fate, stays unknown unless it is named).
 * A sent payment the node does not hold while its nonce is unspent is
 * unseen: it may still be mined, and is asked about again. A dropped record
 * is asked about again too, and reopens if its payment turns up mined.
 * Throws when the node cannot be asked, answers what cannot be read, or the
 * record itself does not read.
 */
export async function settleRecord(
  e: PendingVaultSettle,
  reads: ChainReads,
  rpc?: string,
  others: readonly PendingVaultSettle[] = [],
): Promise<PendingVaultSettle | null> {
  const txs = recordTxs(e);
  if (e.landed || e.phase === 'cancelled' || e.phase === 'failed' || (e.sentUnknown && !txs.length)) return e;
  const why = unreadableWhy(e);
  if (why) throw new Error(`the record cannot be read: ${why}`);
  const states = await Promise.all(txs.map((t) => readState(reads, t.hash, rpc)));
  const at = (state: EthTxStatus['state']) => txs.find((_, i) => states[i] === state);
  const mined = at('mined');
  const open = { spentBy: undefined, inPool: false };
  if (mined) return { ...e, ...open, phase: mined.kind === 'cancel' ? 'cancelled' : 'sent', landed: mined.hash };
  const failed = at('failed');
  if (failed) return { ...e, ...open, phase: failed.kind === 'cancel' ? 'unknown' : 'failed', landed: failed.hash };
  if (at('pending')) return { ...e, ...open, phase: 'sent', inPool: true };
  const nonce = recordNonce(e);
  // Without a nonce nothing proves what became of it.
  if (nonce === undefined || nonce === null) return { ...e, ...open, phase: 'unknown' };
  const { pending, latest } = await readNonces(reads, e.owner, rpc);
  const sent = e.phase === undefined || e.phase === 'sent' || e.phase === 'unseen' || e.phase === 'dropped';
  if (latest > nonce) {
    const spentBy = knownSpender(e, others);
    if (spentBy || sent) return { ...e, ...open, phase: 'dropped', ...(spentBy ? { spentBy } : {}) };
    return { ...e, ...open, phase: 'unknown' };
  }
  if (sent) return { ...e, ...open, phase: 'unseen' };
  // Being signed: nothing at its nonce and none of its transactions known, it never went out.
  if (e.phase === 'signing' && pending <= nonce) return null;
  return e.phase === 'unknown' ? { ...e, ...open } : { ...e, ...open, phase: 'unknown' };
}

/** Stores what the chain said of the record `e`: null removes it. */
export function storeSettled(e: PendingVaultSettle, next: PendingVaultSettle | null): void {
  if (next === null) removePendingSettle(settleKey(e));
  else if (next !== e) replacePendingSettle(settleKey(e), next);
}
