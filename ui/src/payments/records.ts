// The stored record of each payment into the Bridge pool: written before the
// payment is signed and kept until its delivery is confirmed or its fate is
// settled. One record per payment intent: it holds every transaction signed at
// its nonce (the payment, each fee replacement, a cancel), so the fee
// replacement in the banner and the delivery retries work from the same facts.
// This module only stores and reads (what the chain says of a record is
// fate.ts); it imports nothing that signs.
import { readStoredJson, writeStoredJson } from '../native/storage';

export type Rail = 'eth-cosmos' | 'eth-pol' | 'pol-cosmos' | 'pol-eth' | 'eth-usdc' | 'eth-stake';

/** What a transaction signed at a record's nonce was. */
export type SlotTxKind = 'payment' | 'replacement' | 'cancel';

export interface SlotTx {
  hash: string;
  kind: SlotTxKind;
  // What was signed, so it can be replaced after a reload (records of older versions have none of these).
  to?: string;
  value?: string;
  data?: string;
  gasLimit?: string;
  maxFeeWei?: string;
  maxPriorityWei?: string;
  rpc?: string;
  /** When it was signed (ms). */
  at?: number;
}

/**
 * Where a record stands. "signing": stored, its hash known, the node's answer
 * not yet had; "sent": the node took it (or has mined it); "unknown": its
 * nonce was used but the node knows none of its transactions; "cancelled":
 * the cancel was mined, nothing was paid; "failed": the payment was mined
 * but reverted, nothing was paid; "unseen": it was sent, but the node holds
 * none of its transactions and its nonce is not spent yet, so it may still be
 * mined (it is asked again, never given up); "dropped": its nonce was spent
 * by another transaction that is mined and none of its own is, nothing was
 * paid. Only the mined states are final: a dropped record is asked again
 * until it is closed, and reopens if one of its transactions turns up mined.
 */
export type RecordPhase = 'signing' | 'sent' | 'unknown' | 'cancelled' | 'failed' | 'dropped' | 'unseen';

export interface PendingVaultSettle {
  /** The payment's transaction; '' while it is being signed (then `id` names the record). */
  payTx: string;
  rail: Rail;
  target: string;
  amount: string;
  cosmos: string;
  owner: string;
  at: number;
  /** The record's own key before the transaction exists. */
  id?: string;
  /** The nonce the payment is signed at. */
  nonce?: string;
  /** The chain the payment is signed on. */
  chainId?: string;
  /** Older records: the chain says the payment went out, but its transaction id was never returned. */
  sentUnknown?: boolean;
  /** A one-step stake's venue key: the pool stakes the payment there. */
  venue?: string;
  /** Every transaction signed at the nonce, oldest first. */
  txs?: SlotTx[];
  phase?: RecordPhase;
  /** The transaction the node mined at the nonce, once known. */
  landed?: string;
  /** The node holds one of the record's transactions unmined. */
  inPool?: boolean;
  /** The transaction whose row the pending-transactions banner no longer shows (the user dismissed it). */
  bannerHidden?: string;
  /** A dropped record: the mined transaction that spent its nonce, where the wallet knows it. */
  spentBy?: string;
}

export const PENDING_SETTLES_KEY = 'wallet.pendingVaultSettles';

export const railGasSymbol = (rail: string) => (rail === 'pol-eth' || rail === 'pol-cosmos' ? 'POL' : 'ETH');
export const railChainId = (rail: string) => (railGasSymbol(rail) === 'POL' ? '137' : '1');
export const recordChainId = (e: Pick<PendingVaultSettle, 'chainId' | 'rail'>) => e.chainId || railChainId(e.rail);

/** The key of a stored settle: its transaction, or its own id while it is being signed. */
export const settleKey = (e: Pick<PendingVaultSettle, 'payTx' | 'id'>) => e.payTx || e.id || '';

/** Every transaction signed at the record's nonce, the payment first. */
export const recordTxs = (e: Pick<PendingVaultSettle, 'payTx' | 'txs'>): SlotTx[] =>
  e.txs?.length ? e.txs : e.payTx ? [{ hash: e.payTx, kind: 'payment' }] : [];

/** How long a record being signed waits on a silent node before the service and a cancel are offered (ms). */
export const SILENT_NODE_MS = 10 * 60_000;

/** A record whose outcome the chain has not told yet: no other payment is signed at its nonce until it has. */
export const isPaymentUnsettled = (e: PendingVaultSettle) =>
  e.phase ? e.phase === 'signing' : !e.payTx && !e.sentUnknown;

/** A record that ended without paying: it frees its panel and says what happened. */
export const isClosed = (e: PendingVaultSettle) =>
  e.phase === 'cancelled' || e.phase === 'failed' || e.phase === 'dropped';

const NONCE = /^(0|[1-9]\d*)$/;
const ADDRESS = /^0x[0-9a-fA-F]{40}$/;

/** A record's nonce as a whole number; undefined when it has none (older records), null when it does not read. */
export function recordNonce(e: Pick<PendingVaultSettle, 'nonce'>): bigint | undefined | null {
  if (e.nonce === undefined) return undefined;
  return typeof e.nonce === 'string' && NONCE.test(e.nonce) ? BigInt(e.nonce) : null;
}

/** Why a stored record cannot be followed (its nonce or owner does not read), or '' when it can. */
export function unreadableWhy(e: PendingVaultSettle): string {
  if (typeof e.owner !== 'string' || !ADDRESS.test(e.owner))
    return `its owner ${JSON.stringify(e.owner ?? null)} is not an address`;
  if (recordNonce(e) === null) return `its nonce ${JSON.stringify(e.nonce)} is not a whole number`;
  return '';
}

export function readPendingSettles(): PendingVaultSettle[] {
  const list = readStoredJson<unknown>(PENDING_SETTLES_KEY, []);
  return Array.isArray(list)
    ? (list as PendingVaultSettle[]).filter((e) => e && typeof e === 'object' && settleKey(e))
    : [];
}

export function addPendingSettle(entry: PendingVaultSettle): PendingVaultSettle[] {
  return replacePendingSettle(settleKey(entry), entry);
}

/** Puts `entry` in place of the record `key` in one write, so no moment is without either. */
export function replacePendingSettle(key: string, entry: PendingVaultSettle): PendingVaultSettle[] {
  const list = [
    ...readPendingSettles().filter((e) => settleKey(e) !== key && settleKey(e) !== settleKey(entry)),
    entry,
  ];
  writeStoredJson(PENDING_SETTLES_KEY, list);
  return list;
}

export function removePendingSettle(key: string): PendingVaultSettle[] {
  const list = readPendingSettles().filter((e) => settleKey(e) !== key);
  writeStoredJson(PENDING_SETTLES_KEY, list);
  return list;
}

const same = (a: string | undefined, b: string | undefined) =>
  (a ?? '').trim().toLowerCase() === (b ?? '').trim().toLowerCase();

/** The record of a payment that is still open at this owner's nonce on this chain. */
export function recordAtNonce(owner: string, chainId: string, nonce: string): PendingVaultSettle | undefined {
  return readPendingSettles().find(
    (e) => !isClosed(e) && same(e.owner, owner) && recordChainId(e) === chainId && e.nonce === nonce,
  );
}

/**
 * Adds a transaction signed at a record's nonce (a fee replacement or a
 * cancel from the banner, with what it signs) to that record, before it is
 * sent. Answers the record, or undefined when no open payment holds that nonce.
 */
export function noteSlotTx(owner: string, chainId: string, nonce: string, tx: SlotTx): PendingVaultSettle | undefined {
  const e = recordAtNonce(owner, chainId, nonce);
  if (!e) return undefined;
  const txs = recordTxs(e).filter((t) => t.hash !== tx.hash);
  const next = { ...e, txs: [...txs, tx] };
  replacePendingSettle(settleKey(e), next);
  return next;
}

// The settling of every record that runs when the vault unlocks: the send
// queue waits for it before it signs anything.
let settling: Promise<unknown> = Promise.resolve();

export function setRecordsSettling(p: Promise<unknown>): void {
  settling = p.catch(() => undefined);
}

export const recordsSettled = (): Promise<unknown> => settling;
