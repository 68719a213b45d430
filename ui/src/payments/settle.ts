// The records of payments into the Bridge pool, followed to their end:
// stored before signing (with the nonce and hash the payment goes out with),
// settled from what the node knows of each transaction signed at their nonce,
// and delivered with the transaction that landed. Delivery retries never
// repeat the payment.
import { denomMetadata } from '../chains/denoms';
import { errorText } from '../chains/errors';
import { FIXED6, formatUnits, UNREADABLE } from '../chains/format';
import { ethChainReads, ethSendRecorded } from '../native/commands';
import type { EthTxRequest } from '../native/types';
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
import { settleRecord, slotTx, storeSettled, type ChainReads } from './fate';

/** Asks the service to deliver a withdrawal's target (broadcast true). */
export function requestDelivery(
  s: Pick<PendingVaultSettle, 'rail' | 'owner' | 'cosmos' | 'target' | 'payTx' | 'venue' | 'amount'>,
): Promise<VaultSwapReply> {
  switch (s.rail) {
    case 'eth-pol':
      return ethVaultSwapToPol(s.owner, s.cosmos, s.payTx, true);
    case 'pol-eth':
      return polVaultSwapToEth(s.owner, s.cosmos, s.payTx, true);
    case 'pol-cosmos':
      return polVaultSwapToCosmos(s.owner, s.cosmos, s.target, s.payTx, true);
    case 'eth-stake':
      return ethDelegateOneStep(s.cosmos, s.owner, s.venue ?? '', s.amount, s.payTx).then((d) => ({
        status: 'delivered',
        target_denom: '',
        output_base: '',
        delivery_form: '',
        stake_tx: d.stake_tx,
      }));
    case 'eth-usdc':
      return deliverEthUsdc(s.owner, s.payTx).then((d) => ({
        status: 'delivered',
        target_denom: 'uusdc',
        output_base: '',
        delivery_form: '',
        usdc: d.usdc_amount,
      }));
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
  const decimals = betweenHosts(rail) ? 18 : (denomMetadata(reply.target_denom)?.decimals ?? 6);
  return formatUnits(reply.output_base, decimals, { ...FIXED6, places });
}

/** The endpoint of a rail's chain: Polygon's, else the default Ethereum endpoints. */
export const railRpc = (rail: Rail) => (railGasSymbol(rail) === 'POL' ? POLYGON_HOST.rpc : undefined);

/** What the chain says of the record, on its own chain's node (see `settleRecord`), beside the other stored records. */
export const settleFromChain = (e: PendingVaultSettle, reads: ChainReads = ethChainReads) =>
  settleRecord(e, reads, railRpc(e.rail), readPendingSettles());

/** Records being signed in this page: their outcome is not settled from the chain while the send runs. */
const inFlight = new Set<string>();

/** Settles one stored record and stores the answer; a record the chain cannot be asked about stays as it is, and the error is answered. */
async function settleStored(e: PendingVaultSettle, reads: ChainReads): Promise<string> {
  try {
    storeSettled(e, await settleFromChain(e, reads));
    return '';
  } catch (err) {
    return errorText(err) || 'no answer';
  }
}

/** A record the chain is still to be asked about: not seen mined, and not ended by a mined cancel or revert (a dropped one is asked again: it may turn up mined). */
export const isAskedAgain = (e: PendingVaultSettle) =>
  !e.landed && e.phase !== 'cancelled' && e.phase !== 'failed' && !(e.sentUnknown && !recordTxs(e).length);

/** A record that was given up for lost (or not seen) and whose payment is now seen mined: its delivery is asked at once. */
const reopened = (before: PendingVaultSettle, after: PendingVaultSettle | undefined) =>
  !!after?.landed &&
  after.phase === 'sent' &&
  (before.phase === 'dropped' || before.phase === 'unseen' || before.phase === 'unknown');

/**
 * Settles every record that is not yet followed to its end, for every owner:
 * run when the vault unlocks and when the page opens, and by "Check status".
 * The send queue signs nothing until the run at unlock has ended. A record
 * given up for lost whose payment turns up mined is reopened and its
 * delivery asked. Answers why the chain could not be asked, one text per
 * record left as it was.
 */
export async function settleRecords(reads: ChainReads = ethChainReads, deliver = requestDelivery): Promise<string[]> {
  const failed: string[] = [];
  for (const e of readPendingSettles()) {
    if (inFlight.has(settleKey(e)) || !isAskedAgain(e)) continue;
    const error = await settleStored(e, reads);
    if (error) failed.push(error);
    const now = readPendingSettles().find((x) => settleKey(x) === settleKey(e));
    if (now && reopened(e, now)) {
      try {
        if (isDelivered(await deliver({ ...now, payTx: now.landed! }))) removePendingSettle(settleKey(now));
      } catch {
        /* its "Retry delivery" stays */
      }
    }
  }
  return failed;
}

/**
 * Where a payment stands just after it was sent and its delivery did not
 * complete, asked of the chain (the record is stored as the chain says):
 * true once a receipt says it is mined (then it is held in the Bridge pool),
 * false while it is sent and waiting, or the chain could not be asked.
 */
export async function minedAfterSend(e: PendingVaultSettle, reads: ChainReads = ethChainReads): Promise<boolean> {
  await settleStored(e, reads);
  return !!readPendingSettles().find((x) => settleKey(x) === settleKey(e))?.landed;
}

/**
 * What a payment's result line says while its delivery is not done (`what`
 * names the step, "the USDC delivery"): held in the pool only once it is
 * mined, else sent and waiting to be mined.
 */
export const undeliveredText = (amount: string, gas: string, what: string, why: string, id: string, mined: boolean) =>
  mined
    ? `Your ${amount} ${gas} left the vault and is held in the Bridge pool — it is NOT lost — but ${what} did not complete (${why}). Use "Retry delivery" above; it never pays again. Keep this id: ${id}`
    : `Your ${amount} ${gas} payment was sent and is waiting to be mined; ${what} did not complete (${why}). Use "Check status" above; it never pays again. Keep this id: ${id}`;

/** What "Check status" says when the chain could not be asked: the records stay as they were. */
export const notAskedText = (failed: string[]) =>
  `The chain could not be asked (${failed[0]}), so nothing changed here. Try "Check status" again in a moment.`;

export const NOT_RECORDED =
  'The wallet could not store the pending record of this payment, so nothing was signed. Try again.';

/**
 * Signs and sends one payment into the pool with its record stored first, in
 * the send queue's turn: with the nonce it goes out at and the hash it will
 * have (signatures are deterministic), so a closed or reloaded page leaves a
 * record that names its transaction. Resolves to the stored record.
 */
export async function sendRecorded(
  req: EthTxRequest,
  entry: Omit<PendingVaultSettle, 'payTx' | 'id' | 'nonce'>,
): Promise<PendingVaultSettle> {
  let record: PendingVaultSettle | undefined;
  try {
    const { hash } = await ethSendRecorded(req, (sent, txHash) => {
      const draft: PendingVaultSettle = {
        ...entry,
        payTx: txHash,
        nonce: sent.nonce,
        chainId: sent.chain_id,
        txs: [slotTx(sent, txHash, 'payment', Date.now())],
        phase: 'signing',
      };
      addPendingSettle(draft);
      if (!readPendingSettles().some((e) => settleKey(e) === txHash)) throw new Error(NOT_RECORDED);
      inFlight.add(txHash);
      record = draft;
    });
    if (!record) throw new Error(NOT_RECORDED);
    const signed = recordTxs(record)[0];
    const txs =
      hash && hash.toLowerCase() !== record.payTx.toLowerCase()
        ? [...recordTxs(record), { ...signed, hash }]
        : recordTxs(record);
    // The node took it: it waits in the pool until a receipt says it is mined.
    const sent: PendingVaultSettle = { ...record, txs, phase: 'sent', inPool: true };
    replacePendingSettle(record.payTx, sent);
    return sent;
  } catch (e) {
    // A send that failed after its record was stored may still have reached the node.
    if (record) {
      inFlight.delete(record.payTx);
      await settleStored(record, ethChainReads);
    }
    throw e;
  } finally {
    if (record) inFlight.delete(record.payTx);
  }
}

/** The hashes a delivery is asked with: the one that landed, else each payment at the nonce, newest first; never a cancel. */
export function deliveryHashes(e: PendingVaultSettle): string[] {
  const payments = recordTxs(e)
    .filter((t) => t.kind !== 'cancel')
    .map((t) => t.hash);
  return e.landed && payments.includes(e.landed) ? [e.landed] : payments.reverse();
}

/** What a closed record says: nothing was paid, and why. */
export function closedText(e: PendingVaultSettle): string {
  const what = `${e.amount} ${railGasSymbol(e.rail)} for ${e.target}`;
  if (e.phase === 'cancelled')
    return `The payment of ${what} was cancelled: the cancel at nonce ${e.nonce} was mined, so nothing left your vault. You can pay again.`;
  if (e.phase === 'failed')
    return `The payment of ${what} was refused on chain at nonce ${e.nonce} (it reverted), so nothing left your vault; only its gas was spent. You can pay again.`;
  const by = e.spentBy ? ` (${e.spentBy})` : '';
  return `Nonce ${e.nonce} of the payment of ${what} was spent by another transaction${by} that is mined, and none of this payment's transactions is, so nothing left your vault. You can pay again.`;
}

/** What a sent record the node does not hold says: not seen, never given up while its nonce is unspent. */
export const unseenText = (e: PendingVaultSettle) =>
  `The payment of ${e.amount} ${railGasSymbol(e.rail)} for ${e.target} at nonce ${e.nonce} is not seen by the node, and nothing is mined at that nonce yet: it may still be mined. Do not pay again: check its status, ask the service, or cancel it in the pending-transactions banner.`;

/** The confirmation before a record of unknown fate is closed: what the wallet asked, and what closing means. */
export function closeText(e: PendingVaultSettle): string {
  const txs = recordTxs(e).map((t) => `${t.kind} ${t.hash}`);
  return `None of the transactions of this payment of ${e.amount} ${railGasSymbol(e.rail)} for ${e.target} (${txs.join(', ')}) is mined on chain, and the service knows none of its payments. Closing the record forgets this payment: nothing shows it left your vault, and a new payment can be made. If you later find that it went out, quote its transaction id to support.`;
}

export interface RetryOutcome {
  delivered: boolean;
  text: string;
  list: PendingVaultSettle[];
  /** The record's fate is unknown, the chain has none of its transactions mined and the service knows none: it may be closed once the user confirms. */
  closable?: boolean;
}

/** The service answered that it does not know the payment (not found). */
/**
 * One delivery retry of a pending settle: the record is settled from the
 * chain first, then the delivery is asked with the transaction that landed
 * (or each payment in turn); the entry goes only when the service says
 * delivered. For a record whose fate is unknown, every recorded payment is
 * asked for; when the chain has none of them mined and the service knows
 * none, the outcome says the record may be closed.
 */
export async function retrySettle(
  shown: PendingVaultSettle,
  deliver = requestDelivery,
  reads: ChainReads = ethChainReads,
): Promise<RetryOutcome> {
  // The stored record, with every transaction signed at its nonce since it was shown.
  const entry = readPendingSettles().find((e) => settleKey(e) === settleKey(shown)) ?? shown;
  const gas = railGasSymbol(entry.rail);
  // Not asked (undefined), the delivery is asked all the same: the service checks the payment itself.
  const asked = entry.payTx ? await settleFromChain(entry, reads).catch(() => undefined) : entry;
  const settled = asked === undefined ? entry : asked;
  const e = settled ?? entry;
  storeSettled(entry, settled);
  if (settled === null)
    return {
      delivered: false,
      text: `The payment of ${entry.amount} ${gas} for ${entry.target} never went out: nothing is at its nonce and the node knows none of its transactions, so nothing left your vault.`,
      list: readPendingSettles(),
    };
  if (isClosed(e)) return { delivered: false, text: closedText(e), list: readPendingSettles() };
  const unknown = e.phase === 'unknown' || e.phase === 'unseen' || e.phase === 'signing';
  const hashes = deliveryHashes(e);
  let text = '';
  let notKnown = 0;
  for (const payTx of hashes) {
    try {
      const reply = await deliver({ ...e, payTx });
      if (!isDelivered(reply)) {
        text = settleFailureText(gas, e.amount, e.target, reply.status, payTx);
        continue;
      }
      const list = removePendingSettle(settleKey(e));
      return {
        delivered: true,
        text: `Credited ${[deliveredOutput(e.rail, reply, 6), e.target].filter(Boolean).join(' ')} for ${e.amount} ${gas}.`,
        list,
      };
    } catch (err) {
      // The service answers 404 for a payment it does not know.
      if ((err as { status?: number })?.status === 404) notKnown += 1;
      text = unknown
        ? `The service could not confirm this payment (${errorText(err)}); the record stays as it was.`
        : `Still not credited (${errorText(err)}). Your ${gas} remains safe in the pool; try again later or quote this id to support: ${payTx}`;
    }
  }
  if (e.phase === 'unknown' && asked && hashes.length > 0 && notKnown === hashes.length)
    return { delivered: false, text: closeText(e), list: readPendingSettles(), closable: true };
  return { delivered: false, text, list: [] };
}

/** What a record says when its pay transaction is in the pool but the target was not credited. */
export const settleFailureText = (gas: string, amount: string, target: string, status: string, id: string) =>
  `Your ${amount} ${gas} left the vault and is held in the Bridge pool — it is NOT lost — but the ${target} credit did not go through: ${deliveryFailureText(status)}. Use "Retry delivery" at the top of this window; it is safe to press more than once. Keep this id: ${id}`;
