// The state every signing dialog moves through: editing → reviewing →
// reviewed → broadcasting → result. A review belongs to what it was made
// from: the active account, the chain, the dialog's target and the inputs.
// Editing an input discards it; a change of anything else drops it with the
// reason, so a stale review is never confirmed.
import { useEffect, useRef, useState } from 'preact/hooks';
import { friendlyChainError } from '../chains/errors';
import { useClearOnEdit } from '../pageshell/useClearOnEdit';
import { expired, inputsKey, REVIEW_EXPIRED, type ResultLine } from './signing';

export type Busy = '' | 'review' | 'broadcast';

/** What a review is made from; any change of it drops the review. */
export interface ReviewBasis {
  /** The active account (its address). */
  account: string;
  /** The chain the request is signed on. */
  chain: string;
  /** The dialog's target: recipient, validator, contract or intake. */
  target?: string;
  /** Every other input of the request. */
  inputs: readonly unknown[];
}

/** A basis as stored beside a review: one key per part. */
export interface BasisKey {
  account: string;
  chain: string;
  target: string;
  inputs: string;
}

export function basisKey(b: ReviewBasis): BasisKey {
  return { account: b.account, chain: b.chain, target: b.target ?? '', inputs: inputsKey(b.inputs) };
}

export const ACCOUNT_CHANGED = 'The account changed since the review — review again.';
export const CHAIN_CHANGED = 'The chain changed since the review — review again.';
export const TARGET_CHANGED = 'The target changed since the review — review again.';
export const INPUT_CHANGED = 'An input changed since the review — review again.';
/** What Escape says while a confirm is out and has no outcome yet. */
export const SENDING_HELD = 'Still sending — Escape closes this dialog once the send has an outcome.';

/** Why a review made from `was` no longer holds for `now`, or '' while it does. */
export function staleReason(was: BasisKey, now: BasisKey): string {
  if (was.account !== now.account) return ACCOUNT_CHANGED;
  if (was.chain !== now.chain) return CHAIN_CHANGED;
  if (was.target !== now.target) return TARGET_CHANGED;
  if (was.inputs !== now.inputs) return INPUT_CHANGED;
  return '';
}

type Stamped<R> = { review: R; basis: BasisKey };

/** A review's own end, when it has one (`expiresAt` of a ReviewContext, or of the one it wraps). */
function expiryOf(review: unknown): number | undefined {
  const r = review as { expiresAt?: unknown; review?: { expiresAt?: unknown } } | undefined;
  const at = r?.expiresAt ?? r?.review?.expiresAt;
  return typeof at === 'number' ? at : undefined;
}

/**
 * `expiredText` says why a review with its own end was dropped when that end
 * came; by default the transfer timeout's text. With `keepLine` the result
 * line stays through new reviews and edits until the next confirm replaces
 * it (a card's line about its last action).
 */
export function useSigning<R>(basis: ReviewBasis, expiredText: string = REVIEW_EXPIRED, keepLine = false) {
  const [stamped, setStamped] = useState<Stamped<R> | undefined>();
  const [error, setError] = useState('');
  const [result, setResult] = useState<ResultLine | undefined>();
  const [busy, setBusy] = useState<Busy>('');
  // The review a confirm signed: still shown while it is in flight and with
  // its result, so the dialog keeps its shape under the pointer.
  const [sent, setSent] = useState<R | undefined>();
  // Set from the first confirm click to the end of that confirm: a second
  // click, however quick, finds it set before any re-render.
  const inFlight = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const now = basisKey(basis);
  const stale = stamped ? staleReason(stamped.basis, now) : '';
  const reviewed = stamped && !stale ? stamped.review : undefined;
  // An error belongs to the request it was about: a change of the account,
  // chain, target or any input clears it, whether the input is this dialog's
  // own field or one its opener holds (the swap's amount).
  useClearOnEdit(error, () => setError(''), [now.account, now.chain, now.target, now.inputs]);
  // So does a refusal of the confirm step (nothing went out, no hash); a line
  // about a transaction that was sent stays.
  const refusal = result && !result.ok && !result.pending && !result.txHash && !keepLine ? result : undefined;
  useClearOnEdit(refusal, () => setResult(undefined), [now.account, now.chain, now.target, now.inputs]);
  // A review that went stale is gone for good, even if the change is undone.
  useEffect(() => {
    if (!stale) return;
    setStamped(undefined);
    setError(stale);
  }, [stale]);

  // A review that outlives what it froze (a transfer's timeout, fee hints) is dropped
  // when that time comes, and Confirm refuses it in any case. One being signed
  // is not: the confirm took it in time, and its outcome says what became of
  // it, even when the end comes before the effects that stop this timer.
  const until = reviewed ? expiryOf(reviewed) : undefined;
  useEffect(() => {
    if (until === undefined) return;
    const t = setTimeout(
      () => {
        if (inFlight.current) return;
        setStamped(undefined);
        setError(expiredText);
      },
      Math.max(0, until - Date.now()),
    );
    return () => clearTimeout(t);
  }, [until, expiredText]);

  /** Wraps an input's setter: a change discards the review and the error. */
  const edit =
    <T>(set: (v: T) => void) =>
    (v: T) => {
      set(v);
      setStamped(undefined);
      setError('');
      if (!inFlight.current) setSent(undefined);
    };

  /** Drops the review, saying why. */
  const drop = (reason: string) => {
    setStamped(undefined);
    setError(reason);
  };

  /** Makes a review; it is stamped with the basis as it was when the review began. */
  async function runReview(prepare: () => Promise<R>, word: (e: unknown) => string = friendlyChainError) {
    if (busy || inFlight.current) return;
    const at = now;
    setError('');
    setStamped(undefined);
    if (!keepLine) setResult(undefined);
    setSent(undefined);
    setBusy('review');
    try {
      const review = await prepare();
      if (mounted.current) setStamped({ review, basis: at });
    } catch (e) {
      if (mounted.current) setError(word(e));
    } finally {
      if (mounted.current) setBusy('');
    }
  }

  /** Runs a confirm step on the current review and shows its line; the preview clears at once, so a further send needs a new review. */
  async function runConfirm(step: (review: R) => Promise<ResultLine | undefined>, keepBusy = false) {
    if (!reviewed || busy || inFlight.current) return;
    if (expired(expiryOf(reviewed))) return drop(expiredText);
    inFlight.current = true;
    setBusy('broadcast');
    setResult(undefined);
    setStamped(undefined);
    setSent(reviewed);
    try {
      const line = await step(reviewed);
      if (!mounted.current) return;
      if (line) setResult(line);
      if (!keepBusy) setBusy('');
    } finally {
      inFlight.current = false;
    }
  }

  // Once something went out, a stray click on the backdrop does not take the
  // result away; Escape waits only while the send has no outcome yet, and
  // says so (`heldText`).
  const holdOpen = busy === 'broadcast' || Boolean(result?.txHash);
  const heldText = busy === 'broadcast' && !result?.txHash ? SENDING_HELD : undefined;

  return {
    reviewed,
    sent,
    holdOpen,
    heldText,
    error: error || stale,
    result,
    busy,
    edit,
    drop,
    runReview,
    runConfirm,
    setResult,
    setBusy,
    setError,
    mounted,
  };
}
