// The per-owner send queue of EVM transactions. Two panels of one owner never
// have their transactions signed at once. A new send goes out only at the
// nonce its review froze and showed, and only while that nonce is the node's
// pending nonce, read in its turn: when it is not, another transaction went
// out or was dropped since the review, and nothing is signed (the review step
// offers a fresh review). Nor does a new send go out at a nonce the queue has
// already sent (a node may not count that one yet), unless the node no longer
// knows what the queue sent there last: that one was evicted, and the new send
// fills its nonce instead of waiting behind a gap. A replacement names its
// nonce on purpose and goes out at exactly that nonce. Nothing is signed
// before the records of pool payments have been settled at unlock, and a new
// send never goes out at a nonce an open payment record holds: that record is
// settled from the chain first (it may have been dropped), and while it stays
// open nothing is signed.
import { ReviewOutdated } from '../chains/errors';
import { EXACT, formatUnits } from '../chains/format';
import { readState, settleRecord, storeSettled, type ChainReads } from '../payments/fate';
import { readPendingSettles, recordAtNonce, recordTxs, recordsSettled, railGasSymbol } from '../payments/records';
import { invoke } from '../native/ipc';
import type { EthSendResult, EthTxRequest } from '../native/types';

/** "next": a new send, signed at the nonce it carries only while that is the account's next; "exact": a replacement, signed at the nonce it carries. */
export type NonceRule = 'next' | 'exact';

const sendQueues = new Map<string, Promise<unknown>>();
/** Per owner and chain, the hash the queue last sent at each nonce, for this page session. */
const sentHashes = new Map<string, Map<bigint, string>>();

export function nonceOf(req: unknown): bigint | undefined {
  const n = (req as { nonce?: unknown } | null)?.nonce;
  if (typeof n === 'string' && /^\d+$/.test(n)) return BigInt(n);
  if (typeof n === 'number' && Number.isSafeInteger(n) && n >= 0) return BigInt(n);
  return undefined;
}

function chainOf(req: unknown): string {
  const id = (req as { chain_id?: unknown } | null)?.chain_id;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : '';
}

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

const notAsked = (e: unknown) =>
  `The node could not be asked for this account's next nonce, so nothing was signed — try again in a moment. (${reason(e)})`;

const movedText = (pending: bigint, nonce: bigint) =>
  `This account's next nonce is ${pending} now, not ${nonce} as reviewed — another transaction went out or was dropped since the review. Nothing was signed; review again.`;

const stillKnownText = (nonce: bigint, state: string) =>
  `This wallet already sent a transaction at nonce ${nonce}, and the node still knows it (${state}) though it does not count it yet. Nothing was signed; review again in a moment.`;

const notToldText = (nonce: bigint, e: unknown) =>
  `The node could not say whether it still holds the transaction this wallet sent at nonce ${nonce}, so nothing was signed — try again in a moment. (${reason(e)})`;

/**
 * Refuses a new send at `nonce` unless that is the account's next nonce as
 * the node tells it now, and the queue has sent nothing there the node still
 * knows: what the queue sent is asked for strictly, and only "unknown" (it
 * was dropped) frees the nonce; any other answer, or none, keeps it.
 */
async function refuseMoved(
  req: EthTxRequest,
  nonce: bigint,
  key: string,
  owner: string,
  reads: ChainReads,
): Promise<void> {
  let pending: bigint;
  try {
    const n = String((await reads.account(owner, req.rpc)).nonce);
    if (!/^\d+$/.test(n)) throw new Error('the node gave an account nonce that could not be read');
    pending = BigInt(n);
  } catch (e) {
    throw new Error(notAsked(e));
  }
  if (nonce !== pending) throw new ReviewOutdated(movedText(pending, nonce));
  // What went out at this nonce: sent by this page, or remembered (after a reload) and held by no payment record.
  const tracked = await standingTx(owner, chainOf(req), nonce);
  const sent = [...new Set([sentHashes.get(key)?.get(nonce), tracked?.hash].filter((h): h is string => !!h))];
  for (const hash of sent) {
    let state: string;
    try {
      state = await readState(reads, hash, req.rpc);
    } catch (e) {
      throw new Error(notToldText(nonce, e));
    }
    if (state !== 'unknown') throw new ReviewOutdated(stillKnownText(nonce, state));
  }
  // The node dropped it, but it may still be mined from another node's pool: it keeps its nonce until the user acts.
  if (tracked) throw new ReviewOutdated(unseenText(nonce, tracked));
}

/** The transaction this owner sent at `nonce` that the tracker still remembers and no payment record holds (those hold their own nonce). */
async function standingTx(owner: string, chainId: string, nonce: bigint) {
  try {
    const { listTrackedTxs, isOwnEntry } = await import('./rbf');
    const held = new Set(readPendingSettles().flatMap((e) => recordTxs(e).map((t) => t.hash.toLowerCase())));
    return listTrackedTxs().find(
      (t) =>
        t.chainId === chainId &&
        t.nonce === String(nonce) &&
        !t.recorded &&
        !held.has(t.hash.toLowerCase()) &&
        isOwnEntry(t, owner),
    );
  } catch {
    return undefined;
  }
}

const unseenText = (nonce: bigint, t: { hash: string; value: string; to: string; chainId: string }) =>
  `The transaction this wallet sent at nonce ${nonce} (${t.hash}, ${formatUnits(t.value || '0', 18, EXACT)} ${t.chainId === '137' ? 'POL' : 'ETH'} to ${t.to || 'a new contract'}) is not seen by the node but may still be mined, so nothing was signed. Re-send, cancel or dismiss it in the pending-transactions banner first.`;

/**
 * Refuses a new send at a nonce an open payment record holds, once that
 * record has been settled from the chain: a payment the node dropped frees
 * its nonce, one the chain may still take keeps it.
 */
async function refuseHeld(owner: string, sent: EthTxRequest, reads: ChainReads): Promise<void> {
  const nonce = String(sent.nonce);
  const held = recordAtNonce(owner, String(sent.chain_id), nonce);
  if (!held) return;
  try {
    storeSettled(held, await settleRecord(held, reads, sent.rpc));
  } catch {
    /* not settled: it keeps its nonce */
  }
  const still = recordAtNonce(owner, String(sent.chain_id), nonce);
  if (still) throw new Error(heldText(still.amount, railGasSymbol(still.rail), nonce));
}

/**
 * Writes the payment record of a send inside the send's turn, once the queue
 * let it through and before it is signed for sending, with the request as it
 * will go out and the hash it will have; a throw sends nothing.
 */
export type BeforeSend = (sent: EthTxRequest, hash: string) => void | Promise<void>;

const heldText = (amount: string, gas: string, nonce: string) =>
  `A payment of ${amount} ${gas} recorded at nonce ${nonce} is not settled yet, so nothing was signed — use “Check status” on it first.`;

const activeAddress = () => invoke<string>('eth_address').then(String, () => '');

/**
 * Sends an EVM transaction through its account's queue, then records it with
 * the sent-transaction tracker (loaded on first use) together with the account
 * that signed it (the active Ethereum address read before and after the send,
 * or no sender when the two differ (the account was switched meanwhile) or
 * cannot be read) and whether a payment record holds it. The tracker keeps one entry per chain and nonce, so a
 * replacement takes the place of the transaction it replaces. Tracking is best
 * effort: a tracker that cannot be loaded or fails never changes the answer.
 */
export async function queuedEthSend(
  req: EthTxRequest,
  rule: NonceRule,
  reads: ChainReads,
  beforeSend?: BeforeSend,
): Promise<EthSendResult> {
  if (rule === 'exact' && nonceOf(req) === undefined)
    throw new Error('a replacement needs the nonce of the transaction it replaces');
  const before = await activeAddress();
  const key = `${before.toLowerCase()}|${chainOf(req)}`;
  const ahead = sendQueues.get(key) ?? Promise.resolve();
  const turn = ahead.then(async () => {
    await recordsSettled();
    const nonce = nonceOf(req);
    if (rule === 'next' && nonce !== undefined) {
      await refuseMoved(req, nonce, key, before, reads);
      await refuseHeld(before, req, reads);
    }
    if (beforeSend) {
      const hash = await invoke<string>('eth_tx_hash', { req });
      await beforeSend(req, String(hash));
    }
    const result = await invoke<EthSendResult>('eth_sign_and_send', { req });
    // What went out last at its nonce: a new send, or a replacement of one.
    if (nonce !== undefined && result && typeof result.hash === 'string' && result.hash) {
      if (!sentHashes.has(key)) sentHashes.set(key, new Map());
      sentHashes.get(key)!.set(nonce, result.hash);
    }
    return result;
  });
  const settled = turn.catch(() => undefined);
  sendQueues.set(key, settled);
  void settled.then(() => {
    if (sendQueues.get(key) === settled) sendQueues.delete(key);
  });
  const result = await turn;
  if (result && typeof result.hash === 'string' && result.hash) {
    try {
      const sentAtMs = Date.now();
      const after = await activeAddress();
      const tracker = await import('./rbf');
      await tracker.recordSentTx(
        req,
        result.hash,
        sentAtMs,
        before && before === after ? before : '',
        beforeSend !== undefined,
      );
    } catch {
      /* tracking is best effort */
    }
  }
  return result;
}
