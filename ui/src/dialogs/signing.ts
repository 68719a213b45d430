// The two-step signing of the transaction dialogs, without the screens: the
// review reads the account, the fee parameters and a simulation; the confirm
// signs exactly what the review fixed; the send dialog then follows the
// transaction to inclusion.
import { feeAmount } from '../chains/fees';
import { friendlyChainError } from '../chains/errors';
import type { ChainRecord, FeeToken } from '../chains/registry';
import { fetchFeeParams } from '../native/chainReads';
import { signAndBroadcast, simulateTx } from '../native/commands';
import { gasFromSimulated, positiveIntString } from '../native/gas';
import { fetchAccountInfo, joinUrl } from '../native/http';
import { asObject } from '../native/json';
import { signerFor, type SignerFields } from '../native/signer';
import type { AccountInfo, BroadcastResult, IntentPayload, SignRequest } from '../native/types';

/** What a review fixed; confirm signs this and nothing else. */
export interface ReviewContext {
  /** The inputs the review was made for, as one key (see `inputsKey`). */
  inputs: string;
  prefix: string;
  rest: string;
  account: AccountInfo;
  feeDenom: string;
  feeAmount: string;
  gas: number;
  /** The gas limit as signed, exact decimal text. */
  gasLimit?: string;
  memo: string;
  intent: IntentPayload;
  burnShare?: number;
  manual: boolean;
  /** The account the review was made as; confirm signs only as that account. */
  signer: SignerFields;
  /** When the review stops holding (ms since the epoch): its transfer's timeout less a margin. */
  expiresAt?: number;
}

/** A transfer's review expires this long before the timeout it froze, so the chain still takes what is signed. */
export const TIMEOUT_MARGIN_MS = 120_000;

export const REVIEW_EXPIRED =
  'This review expired with the transfer timeout it froze — nothing was signed. Review again.';

/** When a review of `intent` stops holding: its timeout less the margin; nothing for an intent without one. */
export function reviewExpiry(intent: IntentPayload): number | undefined {
  const ts = (intent as { timeout_timestamp?: unknown }).timeout_timestamp;
  if (typeof ts !== 'string' || !/^\d+$/.test(ts)) return undefined;
  return Number(BigInt(ts) / 1_000_000n) - TIMEOUT_MARGIN_MS;
}

/** True once a review with that expiry may no longer be signed. */
export function expired(expiresAt: number | undefined, nowMs = Date.now()): boolean {
  return expiresAt !== undefined && nowMs >= expiresAt;
}

export interface ResultLine {
  ok: boolean;
  pending?: boolean;
  text: string;
  txHash?: string;
}

/** One key for a set of reviewed inputs: any change of any of them gives another key. */
export function inputsKey(inputs: readonly unknown[]): string {
  return JSON.stringify(inputs);
}

export function resultClass(line: ResultLine): string {
  return line.pending ? 'send-result send-pending' : line.ok ? 'send-result send-ok' : 'send-result send-err';
}

/**
 * The gas of a review: the simulated figure when the simulation answers;
 * otherwise the fallback, or, when `strict`, the simulation's error.
 */
export async function reviewGas(
  simulate: () => Promise<{ gas_used: string | number }>,
  fallback: number,
  strict = false,
): Promise<number> {
  try {
    return gasFromSimulated((await simulate()).gas_used);
  } catch (e) {
    if (strict) throw e;
    return fallback;
  }
}

export interface ReviewPlan {
  inputs: readonly unknown[];
  chain: ChainRecord;
  token: FeeToken;
  /** The signing address on the chain's prefix. */
  address: string;
  intent: IntentPayload;
  memo: string;
  defaultGas: number;
  /** The gas when the simulation fails (the default gas when absent). */
  fallbackGas?: number;
  /** A failed simulation fails the review. */
  strictSimulation?: boolean;
  /** Whether to simulate at all (the mint dialog skips it without an intake). */
  simulate?: boolean;
  /** Read the chain's fee parameters for the burn share (and the fee denom check). */
  feeParams: boolean;
  noRestText: string;
  manualGas?: string;
  manualFee?: string;
}

/** The review step; throws the raw failure (the caller words it). */
export async function prepareReview(plan: ReviewPlan): Promise<ReviewContext> {
  const { chain, token } = plan;
  if (!chain.rest) throw new Error(plan.noRestText);
  const account = await fetchAccountInfo(chain.rest, plan.address);
  let burnShare: number | undefined;
  if (plan.feeParams && chain.feeParamsAbci) {
    const params = await fetchFeeParams(chain.rpc, chain.feeParamsAbci);
    if (params && params.nativeDenom === token.denom) burnShare = Number(params.burnShare);
  }
  const fields = {
    prefix: chain.prefix,
    rest: chain.rest,
    chain_id: account.chainId,
    account_number: account.accountNumber,
    sequence: account.sequence,
    fee_denom: token.denom,
  };
  let gas = plan.defaultGas;
  if (plan.simulate !== false) {
    gas = await reviewGas(
      () => simulateTx({ ...fields, intent: plan.intent }),
      plan.fallbackGas ?? plan.defaultGas,
      plan.strictSimulation,
    );
  }
  const manualGas = positiveIntString(plan.manualGas ?? '');
  const manualFee = positiveIntString(plan.manualFee ?? '');
  // A manual gas limit is signed as typed (exact text; `gas` is for display and the fee).
  const gasLimit = manualGas ? BigInt(manualGas).toString() : String(gas);
  if (manualGas) gas = Number(manualGas);
  return {
    inputs: inputsKey(plan.inputs),
    prefix: chain.prefix,
    rest: chain.rest,
    account,
    feeDenom: token.denom,
    feeAmount: manualFee ?? feeAmount(chain, token, gasLimit),
    gas,
    gasLimit,
    memo: plan.memo,
    intent: plan.intent,
    burnShare: burnShare !== undefined && Number.isFinite(burnShare) ? burnShare : undefined,
    manual: Boolean(manualGas || manualFee),
    signer: signerFor(plan.address),
    expiresAt: reviewExpiry(plan.intent),
  };
}

/** The request of `sign_and_broadcast` for a review, every field from the review. */
export function broadcastRequest(review: ReviewContext): SignRequest {
  return {
    prefix: review.prefix,
    rest: review.rest,
    chain_id: review.account.chainId,
    account_number: review.account.accountNumber,
    sequence: review.account.sequence,
    fee_denom: review.feeDenom,
    fee_amount: review.feeAmount,
    gas_limit: review.gasLimit ?? String(review.gas),
    memo: review.memo,
    intent: review.intent,
    ...review.signer,
  };
}

export type ConfirmOutcome = { ok: true; result: BroadcastResult } | { ok: false; text: string };

/** The confirm step: signs the review; a non-zero code or a thrown error comes back worded. */
export async function confirmReview(review: ReviewContext | undefined): Promise<ConfirmOutcome> {
  if (!review || !review.rest) return { ok: false, text: 'missing chain context — review again' };
  if (expired(review.expiresAt)) return { ok: false, text: REVIEW_EXPIRED };
  try {
    const result = await signAndBroadcast(broadcastRequest(review));
    if (result.code === 0) return { ok: true, result };
    return { ok: false, text: friendlyChainError(result.raw_log, result.code) };
  } catch (e) {
    return { ok: false, text: friendlyChainError(e) };
  }
}

export type PollOutcome =
  { kind: 'included'; code: number; height: string } | { kind: 'unconfirmed' } | { kind: 'closed' };

export interface PollOptions {
  tries?: number;
  intervalMs?: number;
  wait?: (ms: number) => Promise<void>;
  /** False once the dialog is gone: the poll stops at the next wait. */
  alive?: () => boolean;
  fetchImpl?: typeof fetch;
}

export const POLL_TRIES = 12;
export const POLL_INTERVAL_MS = 3000;

const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/** The transaction's code and height once a reply names a code; failed requests and other replies are misses. */
export async function pollInclusion(rest: string, hash: string, opts: PollOptions = {}): Promise<PollOutcome> {
  const {
    tries = POLL_TRIES,
    intervalMs = POLL_INTERVAL_MS,
    wait = sleep,
    alive = () => true,
    fetchImpl = fetch,
  } = opts;
  const url = joinUrl(rest, `cosmos/tx/v1beta1/txs/${hash}`);
  for (let i = 0; i < tries; i++) {
    if (!alive()) return { kind: 'closed' };
    await wait(intervalMs);
    if (!alive()) return { kind: 'closed' };
    try {
      const res = await fetchImpl(url);
      if (!res.ok) continue;
      const tx = asObject(asObject(await res.json())?.tx_response);
      if (!tx || tx.code === null || tx.code === undefined) continue;
      if (!alive()) return { kind: 'closed' };
      return { kind: 'included', code: Number(tx.code), height: String(tx.height ?? '') };
    } catch {
      /* a miss */
    }
  }
  return alive() ? { kind: 'unconfirmed' } : { kind: 'closed' };
}

/** The send dialog's line for a poll's outcome (nothing once the dialog closed). */
export function pollLine(outcome: PollOutcome, txHash: string): ResultLine | undefined {
  if (outcome.kind === 'closed') return undefined;
  if (outcome.kind === 'unconfirmed')
    return { ok: true, pending: true, text: 'Submitted — still confirming (check the explorer)', txHash };
  return outcome.code === 0
    ? { ok: true, text: `Confirmed on-chain ✓ — block ${outcome.height}`, txHash }
    : { ok: false, text: `Executed but failed on-chain (code ${outcome.code})`, txHash };
}

export const SUBMITTED_TEXT = 'Submitted — confirming on-chain…';

// The sends followed to inclusion, by where they were made (account and
// chain): the follow-up runs to its end whether or not the dialog that sent
// stays open, and a dialog opened again shows where it got.
const followed = new Map<string, ResultLine>();
const watchers = new Map<string, Set<(line: ResultLine) => void>>();

function setFollowed(key: string, line: ResultLine) {
  followed.set(key, line);
  for (const w of watchers.get(key) ?? []) w(line);
}

/** The line of the last send made at `key`, if any. */
export function followedLine(key: string): ResultLine | undefined {
  return followed.get(key);
}

/** Calls `watch` with each new line of the sends made at `key`; returns the unsubscribe. */
export function watchFollowed(key: string, watch: (line: ResultLine) => void): () => void {
  const set = watchers.get(key) ?? new Set();
  set.add(watch);
  watchers.set(key, set);
  return () => set.delete(watch);
}

/** Shows `hash` as submitted at `key` and polls it to its end, whoever still watches. */
export async function followInclusion(
  key: string,
  rest: string,
  hash: string,
  opts: Omit<PollOptions, 'alive'> = {},
): Promise<ResultLine> {
  setFollowed(key, { ok: true, pending: true, text: SUBMITTED_TEXT, txHash: hash });
  const line = pollLine(await pollInclusion(rest, hash, opts), hash)!;
  setFollowed(key, line);
  return line;
}
