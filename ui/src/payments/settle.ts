// The records of payments into the Bridge pool, followed to their end:
// stored before signing (with the nonce and hash the payment goes out with),
// settled from what the node knows of each transaction signed at their nonce,
// and delivered with the transaction that landed. Delivery retries never
// repeat the payment.
import type { EthTxRequest } from '../native/types';
import { denomMetadata } from '../chains/denoms';
import { errorText } from '../chains/errors';
import { FIXED6, formatUnits, UNREADABLE } from '../chains/format';
import { ethAccountInfo, ethSendRecorded, ethTxStatus } from '../native/commands';
import type { EthAccountInfo, EthTxStatus } from '../native/types';
import {
  deliverEthUsdc,
  deliveryFailureText,
  ethDelegateOneStep,
  ethVaultSwapToCosmos,
  ethVaultSwapToPol,
  isDelivered,
  polVaultSwapToCosmos,
  polVaultSwapToEth,
  POLYGON_HOST,
  type VaultSwapReply,
} from '../services/vaults';
import {
  addPendingSettle,
  isClosed,
  railGasSymbol,
  readPendingSettles,
  recordTxs,
  removePendingSettle,
  replacePendingSettle,
  settleKey,
  type PendingVaultSettle,
  type Rail,
} from './records';

/** Asks the service to deliver a withdrawal's target (broadcast true). */
export function requestDelivery(s: Pick<PendingVaultSettle, 'rail' | 'owner' | 'cosmos' | 'target' | 'payTx' | 'venue' | 'amount'>): Promise<VaultSwapReply> {
  switch (s.rail) {
    case 'eth-pol':
      return ethVaultSwapToPol(s.owner, s.cosmos, s.payTx, true);
    case 'pol-eth':
      return polVaultSwapToEth(s.owner, s.cosmos, s.payTx, true);
    case 'pol-cosmos':
      return polVaultSwapToCosmos(s.owner, s.cosmos, s.target, s.payTx, true);
    case 'eth-stake':
      return ethDelegateOneStep(s.cosmos, s.owner, s.venue ?? '', s.amount, s.payTx).then((d) => ({ status: 'delivered', target_denom: '', output_base: '', delivery_form: '', stake_tx: d.stake_tx }));
    case 'eth-usdc':
      return deliverEthUsdc(s.owner, s.payTx).then((d) => ({ status: 'delivered', target_denom: 'uusdc', output_base: '', delivery_form: '', usdc: d.usdc_amount }));
    default:
      return ethVaultSwapToCosmos(s.owner, s.cosmos, s.target, s.payTx, true);
  }
}

export const betweenHosts = (rail: Rail) => rail === 'eth-pol' || rail === 'pol-eth';

/** The delivered output in whole target tokens. */
export function deliveredOutput(rail: Rail, reply: VaultSwapReply & { usdc?: string }, places: number): string {
  if (rail === 'eth-usdc') return reply.usdc ?? '';
  if (reply.output_base === null) return UNREADABLE;
  if (!reply.output_base) return '';
  const decimals = betweenHosts(rail) ? 18 : denomMetadata(reply.target_denom)?.decimals ?? 6;
  return formatUnits(reply.output_base, decimals, { ...FIXED6, places });
}

const rpcOf = (rail: Rail) => (railGasSymbol(rail) === 'POL' ? POLYGON_HOST.rpc : undefined);

/** The reads a record is settled from; replaced in tests. */
export interface ChainReads {
  status: (hash: string, rpc?: string) => Promise<EthTxStatus>;
  account: (owner: string, rpc?: string) => Promise<Pick<EthAccountInfo, 'nonce'>>;
}
const chainReads: ChainReads = { status: ethTxStatus, account: ethAccountInfo };

/**
 * What the node says of a record, as the record's next state; null when the
 * payment never went out (nothing at its nonce, and the node knows none of
 * its transactions), so the record can go. A mined transaction settles it:
 * the payment or a replacement landed (delivery next), a cancel landed or the
 * payment reverted (nothing was paid). While the node holds one unmined, the
 * record stays sent. When the nonce moved on but the node knows none of its
 * transactions, no one can say from here what happened: its fate is unknown.
 */
export async function settleRecord(e: PendingVaultSettle, reads: ChainReads = chainReads): Promise<PendingVaultSettle | null> {
  const rpc = rpcOf(e.rail);
  const txs = recordTxs(e);
  if (e.landed || isClosed(e) || (e.sentUnknown && !txs.length)) return e;
  const states = await Promise.all(txs.map((t) => reads.status(t.hash, rpc)));
  const at = (state: EthTxStatus['state']) => txs.find((_, i) => states[i].state === state);
  const mined = at('mined');
  if (mined) return { ...e, phase: mined.kind === 'cancel' ? 'cancelled' : 'sent', landed: mined.hash, inPool: false };
  const failed = at('failed');
  if (failed) return { ...e, phase: failed.kind === 'cancel' ? 'unknown' : 'failed', landed: failed.hash, inPool: false };
  if (at('pending')) return { ...e, phase: 'sent', inPool: true };
  const next = BigInt(String((await reads.account(e.owner, rpc)).nonce));
  if (next <= BigInt(e.nonce ?? '0')) return e.phase === 'sent' ? { ...e, phase: 'dropped', inPool: false } : null;
  return { ...e, phase: 'unknown', inPool: false };
}

/** Records being signed in this page: their outcome is not settled from the chain while the send runs. */
const inFlight = new Set<string>();

/** Settles one stored record and stores the answer; a record the chain cannot be asked about stays as it is. */
async function settleStored(e: PendingVaultSettle, reads: ChainReads): Promise<void> {
  const next = await settleRecord(e, reads).catch(() => undefined);
  if (next === null) removePendingSettle(settleKey(e));
  else if (next && next !== e) replacePendingSettle(settleKey(e), next);
}

/**
 * Settles every record that is not yet followed to its end, for every owner:
 * run when the vault unlocks and when the page opens, and by "Check status".
 * The send queue signs nothing until the run at unlock has ended.
 */
export async function settleRecords(reads: ChainReads = chainReads): Promise<PendingVaultSettle[]> {
  for (const e of readPendingSettles()) {
    if (inFlight.has(settleKey(e)) || e.landed || isClosed(e)) continue;
    await settleStored(e, reads);
  }
  return readPendingSettles();
}

export const NOT_RECORDED = 'The wallet could not store the pending record of this payment, so nothing was signed. Try again.';

/**
 * Signs and sends one payment into the pool with its record stored first, in
 * the send queue's turn: with the nonce it goes out at and the hash it will
 * have (signatures are deterministic), so a closed or reloaded page leaves a
 * record that names its transaction. Resolves to the stored record.
 */
export async function sendRecorded(req: EthTxRequest, entry: Omit<PendingVaultSettle, 'payTx' | 'id' | 'nonce'>): Promise<PendingVaultSettle> {
  let record: PendingVaultSettle | undefined;
  try {
    const { hash } = await ethSendRecorded(req, (sent, txHash) => {
      const draft: PendingVaultSettle = {
        ...entry, payTx: txHash, nonce: sent.nonce, chainId: sent.chain_id, txs: [{ hash: txHash, kind: 'payment' }], phase: 'signing',
      };
      addPendingSettle(draft);
      if (!readPendingSettles().some((e) => settleKey(e) === txHash)) throw new Error(NOT_RECORDED);
      inFlight.add(txHash);
      record = draft;
    });
    if (!record) throw new Error(NOT_RECORDED);
    const txs = hash && hash.toLowerCase() !== record.payTx.toLowerCase() ? [...recordTxs(record), { hash, kind: 'payment' as const }] : recordTxs(record);
    const sent: PendingVaultSettle = { ...record, txs, phase: 'sent' };
    replacePendingSettle(record.payTx, sent);
    return sent;
  } catch (e) {
    // A send that failed after its record was stored may still have reached the node.
    if (record) {
      inFlight.delete(record.payTx);
      await settleStored(record, chainReads);
    }
    throw e;
  } finally {
    if (record) inFlight.delete(record.payTx);
  }
}

/** The hashes a delivery is asked with: the one that landed, else each payment at the nonce, newest first. */
export const deliveryHashes = (e: PendingVaultSettle): string[] =>
  e.landed ? [e.landed] : recordTxs(e).filter((t) => t.kind !== 'cancel').map((t) => t.hash).reverse();

/** What a closed record says: nothing was paid, and why. */
export function closedText(e: PendingVaultSettle): string {
  const what = `${e.amount} ${railGasSymbol(e.rail)} for ${e.target}`;
  if (e.phase === 'cancelled') return `The payment of ${what} was cancelled: the cancel at nonce ${e.nonce} was mined, so nothing left your vault. You can pay again.`;
  if (e.phase === 'failed') return `The payment of ${what} was refused on chain at nonce ${e.nonce} (it reverted), so nothing left your vault; only its gas was spent. You can pay again.`;
  return `The payment of ${what} is no longer known to the node and nothing was mined at nonce ${e.nonce}, so nothing left your vault. You can pay again.`;
}

export interface RetryOutcome {
  delivered: boolean;
  text: string;
  list: PendingVaultSettle[];
}

/**
 * One delivery retry of a pending settle: the record is settled from the
 * chain first, then the delivery is asked with the transaction that landed
 * (or each payment in turn); the entry goes only when the service says
 * delivered.
 */
export async function retrySettle(shown: PendingVaultSettle, deliver = requestDelivery, reads: ChainReads = chainReads): Promise<RetryOutcome> {
  // The stored record, with every transaction signed at its nonce since it was shown.
  const entry = readPendingSettles().find((e) => settleKey(e) === settleKey(shown)) ?? shown;
  const gas = railGasSymbol(entry.rail);
  const settled = entry.payTx ? await settleRecord(entry, reads).catch(() => entry) : entry;
  const e = settled ?? entry;
  if (settled !== entry) {
    if (settled === null) removePendingSettle(settleKey(entry));
    else replacePendingSettle(settleKey(entry), e);
  }
  if (settled === null || isClosed(e)) return { delivered: false, text: settled === null ? closedText({ ...entry, phase: 'dropped' }) : closedText(e), list: readPendingSettles() };
  const hashes = deliveryHashes(e);
  let text = '';
  for (const payTx of hashes) {
    try {
      const reply = await deliver({ ...e, payTx });
      if (!isDelivered(reply)) {
        text = settleFailureText(gas, e.amount, e.target, reply.status, payTx);
        continue;
      }
      const list = removePendingSettle(settleKey(e));
      return { delivered: true, text: `Credited ${[deliveredOutput(e.rail, reply, 6), e.target].filter(Boolean).join(' ')} for ${e.amount} ${gas}.`, list };
    } catch (err) {
      text = `Still not credited (${errorText(err)}). Your ${gas} remains safe in the pool; try again later or quote this id to support: ${payTx}`;
    }
  }
  return { delivered: false, text, list: [] };
}

/**
 * A transaction id the user gives for a record whose id was never returned:
 * the node must know it as this owner's transaction at the record's nonce,
 * mined, before the delivery is asked with it. Answers the refusal, or the
 * record with that id.
 */
export async function claimTxId(e: PendingVaultSettle, id: string, reads: ChainReads = chainReads): Promise<PendingVaultSettle | string> {
  const hash = id.trim().toLowerCase();
  if (!/^0x[0-9a-f]{64}$/.test(hash)) return 'A transaction id is 0x followed by 64 hexadecimal digits.';
  const st = await reads.status(hash, rpcOf(e.rail)).catch(() => undefined);
  if (!st) return 'The node could not be asked about that transaction — try again in a moment.';
  if (st.state === 'unknown') return 'The node does not know that transaction.';
  if ((st.from ?? '').toLowerCase() !== e.owner.toLowerCase() || st.nonce !== e.nonce) {
    return `That transaction is not this payment: it was not sent by ${e.owner} at nonce ${e.nonce}.`;
  }
  if (st.state === 'pending') return 'That transaction is still waiting to be mined — try again once it is.';
  if (st.state === 'failed') return 'That transaction reverted on chain, so it paid nothing.';
  const next: PendingVaultSettle = { ...e, txs: [...recordTxs(e), { hash, kind: 'payment' }], landed: hash, phase: 'sent', sentUnknown: false, inPool: false };
  replacePendingSettle(settleKey(e), next);
  return next;
}

/** What a record says when its pay transaction is in the pool but the target was not credited. */
export const settleFailureText = (gas: string, amount: string, target: string, status: string, id: string) =>
  `Your ${amount} ${gas} left the vault and is held in the Bridge pool — it is NOT lost — but the ${target} credit did not go through: ${deliveryFailureText(status)}. Use "Retry delivery" at the top of this window; it is safe to press more than once. Keep this id: ${id}`;
