// The per-owner send queue of EVM transactions. Two panels of one owner never
// have their transactions signed at once. A new send carries the nonce it read
// from the node; when the queue has already sent that nonce (the node had not
// seen it yet), the new send takes the next one instead, so neither replaces
// the other in the node's pool. A replacement names its nonce on purpose and
// goes out at exactly that nonce. Nothing is signed before the records of
// pool payments have been settled at unlock, and a new send never goes out at
// a nonce an open payment record holds: it would replace that payment.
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

/** The request as it goes out of the queue. */
function queuedRequest(req: EthTxRequest, key: string, rule: NonceRule): EthTxRequest {
  if (rule === 'exact') return req;
  const nonce = nonceOf(req);
  const last = lastNonces.get(key);
  if (nonce === undefined || last === undefined || nonce > last) return req;
  return { ...req, nonce: (last + 1n).toString() };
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
export async function queuedEthSend(req: EthTxRequest, rule: NonceRule, beforeSend?: BeforeSend): Promise<EthSendResult> {
  if (rule === 'exact' && nonceOf(req) === undefined) throw new Error('a replacement needs the nonce of the transaction it replaces');
  const before = await activeAddress();
  const key = `${before.toLowerCase()}|${chainOf(req)}`;
  const ahead = sendQueues.get(key) ?? Promise.resolve();
  const turn = ahead.then(async () => {
    await recordsSettled();
    const sent = queuedRequest(req, key, rule);
    const nonce = nonceOf(sent);
    if (rule === 'next' && nonce !== undefined) {
      const held = recordAtNonce(before, chainOf(sent), nonce.toString());
      if (held) throw new Error(heldText(held.amount, railGasSymbol(held.rail), nonce.toString()));
    }
    if (beforeSend) {
      const hash = await invoke<string>('eth_tx_hash', { req: sent });
      await beforeSend(sent, String(hash));
    }
    const result = await invoke<EthSendResult>('eth_sign_and_send', { req: sent });
    const last = lastNonces.get(key);
    if (nonce !== undefined && result && typeof result.hash === 'string' && result.hash && (last === undefined || nonce > last)) {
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
      const tracker = await import('./tracked');
      await tracker.recordSentTx(sent, result.hash, sentAtMs, before && before === after ? before : '');
    } catch {
      /* tracking is best effort */
    }
  }
  return result;
}
