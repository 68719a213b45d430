// Sent EVM transactions and their fee replacement. The wallet cannot tell
// whether a transaction it sent was mined, so it remembers each one (with the
// account that sent it) and offers to re-send it at a higher fee or to cancel
// its nonce slot with a zero-value transfer to the sender itself. The list
// the banner shows is derived: the remembered transactions, and for every
// payment record into the pool that is not seen mined, the newest
// transaction signed at its nonce (the record holds what each one signed),
// so a payment whose send never returned to this page can still be replaced.
import {
  isClosed,
  readPendingSettles,
  recordAtNonce,
  recordChainId,
  recordTxs,
  replacePendingSettle,
  settleKey,
  SILENT_NODE_MS,
  type PendingVaultSettle,
} from '../payments/records';
import { readStoredJson, writeStoredJson } from '../native/storage';
import { activeSigner, signerFor, type ActiveSigner } from '../native/signer';
import type { EthTxRequest } from '../native/types';

export const PENDING_TX_KEY = 'wallet.pendingEthTxs';
export const MAX_TRACKED = 20;
/** The smallest raise a node accepts for a replacement at the same nonce. */
export const REPLACEMENT_FLOOR_PCT = 10n;
export const BUMP_PCT = 25n;

export interface TrackedEthTx {
  hash: string;
  chainId: string;
  nonce: string;
  to: string;
  value: string;
  data: string;
  gasLimit: string;
  maxFeeWei: string;
  maxPriorityWei: string;
  rpc?: string;
  sentAtMs: number;
  /** The "0x" address of the account that signed it; empty when it is not known. */
  from: string;
  /** Signed with a payment record, which the banner offers it through: once that record has ended, it is not offered. */
  recorded?: boolean;
}

export interface FeeHints {
  baseFeeWei?: string;
  maxPriorityWei?: string;
}

export interface ReplacementFees {
  maxFeeWei: string;
  maxPriorityWei: string;
}

const ETH_ADDRESS = /^0x[0-9a-fA-F]{40}$/;

function parseWei(text: unknown, fallback = 0n): bigint {
  if (typeof text !== 'string' || !text.trim()) return fallback;
  try {
    const n = BigInt(text.trim());
    return n < 0n ? fallback : n;
  } catch {
    return fallback;
  }
}

const max = (a: bigint, b: bigint) => (a > b ? a : b);

/** n raised by pct percent, rounded up; 0 for n of 0 or less. */
export function bumpBy(n: bigint, pct: bigint): bigint {
  if (n <= 0n) return 0n;
  return (n * (100n + pct) + 99n) / 100n;
}

export function replacementFloor(n: bigint): bigint {
  return bumpBy(n, REPLACEMENT_FLOOR_PCT);
}

export function replacementFees(
  tracked: Pick<TrackedEthTx, 'maxFeeWei' | 'maxPriorityWei'>,
  hints?: FeeHints,
): ReplacementFees {
  const oldMax = parseWei(tracked.maxFeeWei);
  const oldTip = parseWei(tracked.maxPriorityWei);
  const hintTip = parseWei(hints?.maxPriorityWei);
  const hintBase = parseWei(hints?.baseFeeWei);
  const tip = max(max(bumpBy(oldTip, BUMP_PCT), hintTip), replacementFloor(oldTip));
  const maxFee = max(max(max(bumpBy(oldMax, BUMP_PCT), 2n * hintBase + tip), replacementFloor(oldMax)), tip);
  return { maxFeeWei: maxFee.toString(), maxPriorityWei: tip.toString() };
}

export function clearsReplacementFloor(
  tracked: Pick<TrackedEthTx, 'maxFeeWei' | 'maxPriorityWei'>,
  proposed: ReplacementFees,
): boolean {
  return (
    parseWei(proposed.maxFeeWei) >= replacementFloor(parseWei(tracked.maxFeeWei)) &&
    parseWei(proposed.maxPriorityWei) >= replacementFloor(parseWei(tracked.maxPriorityWei))
  );
}

function withFees(
  tracked: TrackedEthTx,
  fees: ReplacementFees,
  body: Pick<EthTxRequest, 'gas_limit' | 'to' | 'value' | 'data'>,
): EthTxRequest {
  const req: EthTxRequest = {
    chain_id: tracked.chainId,
    nonce: tracked.nonce,
    max_priority_fee_per_gas: fees.maxPriorityWei,
    max_fee_per_gas: fees.maxFeeWei,
    ...body,
  };
  if (tracked.rpc) req.rpc = tracked.rpc;
  return req;
}

/** The same transaction again at higher fees. */
export function buildSpeedUp(tracked: TrackedEthTx, hints?: FeeHints): EthTxRequest {
  return withFees(tracked, replacementFees(tracked, hints), {
    gas_limit: tracked.gasLimit,
    to: tracked.to,
    value: tracked.value,
    data: tracked.data,
  });
}

/** A zero-value transfer to the owner at the same nonce, at higher fees. */
export function buildCancel(tracked: TrackedEthTx, owner: string, hints?: FeeHints): EthTxRequest {
  const to = owner.trim();
  if (!ETH_ADDRESS.test(to)) throw new Error('cancel needs the owner address to send 0 wei to');
  return withFees(tracked, replacementFees(tracked, hints), { gas_limit: '21000', to, value: '0', data: '0x' });
}

/**
 * Whether the active account may replace the entry. A replacement signs at
 * the entry's nonce with the active account's key, so for an entry of another
 * account (or of no known account) it would be a new payment, not a
 * replacement.
 */
export function isOwnEntry(tracked: Pick<TrackedEthTx, 'from'>, active: string): boolean {
  const from = (tracked.from ?? '').trim();
  const me = active.trim();
  return ETH_ADDRESS.test(from) && ETH_ADDRESS.test(me) && from.toLowerCase() === me.toLowerCase();
}

export type ReplacementKind = 'speedup' | 'cancel';

/**
 * The exact request a fee replacement of `tracked` signs: the same
 * transaction again, or the cancel to `owner`, at the fees of
 * `replacementFees` with these hints. The banner's "up to" figure and its
 * review both come from here, so what is shown is what is signed.
 */
export function replacementRequest(
  tracked: TrackedEthTx,
  kind: ReplacementKind,
  owner: string,
  hints?: FeeHints,
): EthTxRequest {
  return kind === 'cancel' ? buildCancel(tracked, owner, hints) : buildSpeedUp(tracked, hints);
}

/**
 * A replacement as a review freezes it: the request of `replacementRequest`
 * naming its signer, the owner and the account the session shows at review
 * time. Signed later, it goes out only while that account is still active.
 */
export function freezeReplacement(
  tracked: TrackedEthTx,
  kind: ReplacementKind,
  owner: string,
  hints?: FeeHints,
  signer: ActiveSigner | undefined = activeSigner(),
): EthTxRequest {
  return { ...replacementRequest(tracked, kind, owner, hints), ...signerFor(owner.trim(), signer) };
}

/** The most a request can spend in fees: gas limit × max fee, in wei. */
export function feeCeilingWei(req: Pick<EthTxRequest, 'gas_limit' | 'max_fee_per_gas'>): string {
  return maxCostWei({ ...req, value: '0' });
}

export function maxCostWei(req: Pick<EthTxRequest, 'gas_limit' | 'max_fee_per_gas' | 'value'>): string {
  return (parseWei(req.gas_limit) * parseWei(req.max_fee_per_gas) + parseWei(req.value)).toString();
}

const nonEmptyText = (v: unknown) => typeof v === 'string' && v !== '';

function load(): TrackedEthTx[] {
  const stored = readStoredJson<unknown>(PENDING_TX_KEY, []);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (e): e is TrackedEthTx =>
      typeof e === 'object' && e !== null && !Array.isArray(e) && nonEmptyText(e.hash) && nonEmptyText(e.nonce),
  );
}

function save(list: readonly TrackedEthTx[]): void {
  writeStoredJson(PENDING_TX_KEY, list.slice(0, MAX_TRACKED));
}

export function listTrackedTxs(): TrackedEthTx[] {
  return load().sort((a, b) => (Number(b.sentAtMs) || 0) - (Number(a.sentAtMs) || 0));
}

const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

/** Remembers a sent transaction in place of any earlier one at its chain and nonce; `recorded` when a payment record holds it. */
export function recordSentTx(
  request: unknown,
  hash: string,
  sentAtMs: number,
  from = '',
  recorded = false,
): TrackedEthTx[] {
  const r = (typeof request === 'object' && request !== null ? request : {}) as Record<string, unknown>;
  const entry: TrackedEthTx = {
    hash,
    chainId: text(r.chain_id),
    nonce: text(r.nonce),
    to: text(r.to),
    value: text(r.value),
    data: text(r.data),
    gasLimit: text(r.gas_limit),
    maxFeeWei: text(r.max_fee_per_gas),
    maxPriorityWei: text(r.max_priority_fee_per_gas),
    ...(text(r.rpc) ? { rpc: text(r.rpc) } : {}),
    sentAtMs,
    from: from.trim(),
    ...(recorded ? { recorded: true } : {}),
  };
  const list = [entry, ...load().filter((e) => !(e.chainId === entry.chainId && e.nonce === entry.nonce))].slice(
    0,
    MAX_TRACKED,
  );
  save(list);
  return list;
}

export function forgetTx(chainId: string, nonce: string): TrackedEthTx[] {
  const list = load().filter((e) => !(e.chainId === chainId && e.nonce === nonce));
  save(list);
  return list;
}

export function stuckTxs(list: readonly TrackedEthTx[], now: number, thresholdMs: number): TrackedEthTx[] {
  return list.filter((e) => now - e.sentAtMs >= thresholdMs);
}

/** Stops showing the banner row of the record's transaction `hash` (the record itself stays). */
export function hideRecordRow(owner: string, chainId: string, nonce: string, hash: string): void {
  const e = recordAtNonce(owner, chainId, nonce);
  if (e) replacePendingSettle(settleKey(e), { ...e, bannerHidden: hash });
}

const slotOf = (e: Pick<TrackedEthTx, 'chainId' | 'nonce'>) => `${e.chainId}:${e.nonce}`;

/**
 * The banner's entry of a payment record: the newest transaction signed at
 * its nonce, as its owner signed it; none for a record that is settled,
 * mined, not known to have gone out, dismissed from the banner, or that holds
 * no signed request (records of older versions).
 */
export function trackedFromRecord(e: PendingVaultSettle): TrackedEthTx | undefined {
  // One being signed behind a silent node is offered (for its cancel) once the service is offered too.
  const silent = e.phase === 'signing' && Date.now() - e.at >= SILENT_NODE_MS;
  if ((e.phase !== 'sent' && e.phase !== 'unseen' && !silent) || e.landed || isClosed(e) || !e.nonce) return undefined;
  const txs = recordTxs(e);
  const t = txs[txs.length - 1];
  if (!t || t.maxFeeWei === undefined || t.gasLimit === undefined || t.hash === e.bannerHidden) return undefined;
  return {
    hash: t.hash,
    chainId: recordChainId(e),
    nonce: e.nonce,
    to: t.to ?? '',
    value: t.value ?? '0',
    data: t.data ?? '0x',
    gasLimit: t.gasLimit,
    maxFeeWei: t.maxFeeWei,
    maxPriorityWei: t.maxPriorityWei ?? '0',
    ...(t.rpc ? { rpc: t.rpc } : {}),
    sentAtMs: t.at ?? e.at,
    from: e.owner,
  };
}

/**
 * Every transaction the banner offers to replace, newest first: the
 * remembered ones a payment record does not hold, and the entry of each
 * payment record not seen mined, which stands for its nonce unless a newer
 * transaction of another origin was remembered there. A payment is offered
 * only while its record is open: re-sending one whose record ended (dropped,
 * cancelled, reverted, delivered) would pay with no record to follow it.
 */
export function listPendingTxs(records: readonly PendingVaultSettle[] = readPendingSettles()): TrackedEthTx[] {
  // A remembered transaction a record holds is offered through that record only: matched by its
  // mark, or by its hash (earlier releases remembered payments without the mark).
  const held = new Set(records.flatMap((e) => recordTxs(e).map((t) => t.hash.toLowerCase())));
  const bySlot = new Map(
    listTrackedTxs()
      .filter((t) => !t.recorded && !held.has(t.hash.toLowerCase()))
      .map((t) => [slotOf(t), t]),
  );
  for (const e of records) {
    const entry = trackedFromRecord(e);
    if (!entry) continue;
    const kept = bySlot.get(slotOf(entry));
    const own = kept && recordTxs(e).some((t) => t.hash.toLowerCase() === kept.hash.toLowerCase());
    if (!kept || own || kept.sentAtMs <= entry.sentAtMs) bySlot.set(slotOf(entry), entry);
  }
  return [...bySlot.values()].sort((a, b) => (Number(b.sentAtMs) || 0) - (Number(a.sentAtMs) || 0));
}
