// The per-owner send queue of EVM transactions. Two panels of one owner never
// have their transactions signed at once. A new send carries the nonce it read
// from the node; when the queue has already sent that nonce (the node had not
// seen it yet), the new send takes the next one instead, so neither replaces
// the other in the node's pool. It never goes past the node's pending nonce,
// read in its turn: when the node no longer holds what the queue sent last
// (it was evicted), the next send fills that nonce instead of waiting behind
// a gap for ever. A replacement names its nonce on purpose and goes out at
// exactly that nonce. Nothing is signed before the records of pool payments
// have been settled at unlock, and a new send never goes out at a nonce an
// open payment record holds: that record is settled from the chain first
// (it may have been dropped), and while it stays open nothing is signed.
import { settleRecord, storeSettled, type ChainReads } from '../payments/fate';
import { recordAtNonce, recordsSettled, railGasSymbol } from '../payments/records';
import { invoke } from '../native/ipc';
import type { EthSendResult, EthTxRequest } from '../native/types';

/** "next": a new send, raised past the queue's last nonce; "exact": signed at the nonce it carries. */
export type NonceRule = 'next' | 'exact';

const sendQueues = new Map<string, Promise<unknown>>();
const lastNonces = new Map<string, bigint>();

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

/**
 * The nonce a new send goes out at: the one it carries, raised past the
 * queue's last nonce, and never above the node's pending nonce `pending`.
 */
export function queuedNonce(nonce: bigint, last: bigint | undefined, pending: bigint): bigint {
  const raised = last !== undefined && nonce <= last ? last + 1n : nonce;
  return raised > pending ? pending : raised;
}

const notAsked = (e: unknown) =>
  `The node could not be asked for this account's next nonce, so nothing was signed — try again in a moment. (${e instanceof Error ? e.message : String(e)})`;

/** The request as it goes out of the queue: a new send at `queuedNonce`, with the node's pending nonce read now. */
async function queuedRequest(req: EthTxRequest, key: string, owner: string, rule: NonceRule, reads: ChainReads): Promise<EthTxRequest> {
  const nonce = nonceOf(req);
  if (rule === 'exact' || nonce === undefined) return req;
  let pending: bigint;
  try {
    const n = String((await reads.account(owner, req.rpc)).nonce);
    if (!/^\d+$/.test(n)) throw new Error('the node gave an account nonce that could not be read');
    pending = BigInt(n);
  } catch (e) {
    throw new Error(notAsked(e));
  }
  const next = queuedNonce(nonce, lastNonces.get(key), pending);
  return next === nonce ? req : { ...req, nonce: next.toString() };
}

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
 * Runs inside the send's turn, after its nonce is fixed and before it is
 * signed for sending, with the request as it will go out and the hash it
 * will have; a throw sends nothing.
 */
export type BeforeSend = (sent: EthTxRequest, hash: string) => void | Promise<void>;

const heldText = (amount: string, gas: string, nonce: string) =>
  `A payment of ${amount} ${gas} recorded at nonce ${nonce} is not settled yet, so nothing was signed — use “Check status” on it first.`;

const activeAddress = () => invoke<string>('eth_address').then(String, () => '');

/**
 * Sends an EVM transaction through its account's queue, then records it with
 * the sent-transaction tracker (loaded on first use) together with the account
 * that signed it: the active Ethereum address read before and after the send,
 * or no sender when the two differ (the account was switched meanwhile) or
 * cannot be read. The tracker keeps one entry per chain and nonce, so a
 * replacement takes the place of the transaction it replaces. Tracking is best
 * effort: a tracker that cannot be loaded or fails never changes the answer.
 */
export async function queuedEthSend(req: EthTxRequest, rule: NonceRule, reads: ChainReads, beforeSend?: BeforeSend): Promise<EthSendResult> {
  if (rule === 'exact' && nonceOf(req) === undefined) throw new Error('a replacement needs the nonce of the transaction it replaces');
  const before = await activeAddress();
  const key = `${before.toLowerCase()}|${chainOf(req)}`;
  const ahead = sendQueues.get(key) ?? Promise.resolve();
  const turn = ahead.then(async () => {
    await recordsSettled();
    const sent = await queuedRequest(req, key, before, rule, reads);
    const nonce = nonceOf(sent);
    if (rule === 'next' && nonce !== undefined) await refuseHeld(before, sent, reads);
    if (beforeSend) {
      const hash = await invoke<string>('eth_tx_hash', { req: sent });
      await beforeSend(sent, String(hash));
    }
    const result = await invoke<EthSendResult>('eth_sign_and_send', { req: sent });
    // A new send is the queue's last nonce now, also when it filled a nonce the node lost; a replacement only raises it.
    const last = lastNonces.get(key);
    if (nonce !== undefined && result && typeof result.hash === 'string' && result.hash && (rule === 'next' || last === undefined || nonce > last)) {
      lastNonces.set(key, nonce);
    }
    return { sent, result };
  });
  const settled = turn.catch(() => undefined);
  sendQueues.set(key, settled);
  void settled.then(() => {
    if (sendQueues.get(key) === settled) sendQueues.delete(key);
  });
  const { sent, result } = await turn;
  if (result && typeof result.hash === 'string' && result.hash) {
    try {
      const sentAtMs = Date.now();
      const after = await activeAddress();
      const tracker = await import('./rbf');
      await tracker.recordSentTx(sent, result.hash, sentAtMs, before && before === after ? before : '');
    } catch {
      /* tracking is best effort */
    }
  }
  return result;
}
