// The state every signing dialog moves through: editing → reviewing →
// reviewed → broadcasting → result. A review belongs to the inputs it was
// made for; editing one discards it, so a stale review is never confirmed.
import { useEffect, useRef, useState } from 'preact/hooks';
import { friendlyChainError } from '../chains/errors';
import { currentReview, type ResultLine } from './signing';

export type Busy = '' | 'review' | 'broadcast';

export function useSigning<R extends { inputs: string }>(inputs: readonly unknown[]) {
  const [review, setReview] = useState<R | undefined>();
  const [error, setError] = useState('');
  const [result, setResult] = useState<ResultLine | undefined>();
  const [busy, setBusy] = useState<Busy>('');
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const reviewed = currentReview(review, inputs);

  /** Wraps an input's setter: a change discards the review and the error. */
  const edit =
    <T>(set: (v: T) => void) =>
    (v: T) => {
      set(v);
      setReview(undefined);
      setError('');
    };

  async function runReview(prepare: () => Promise<R>) {
    if (busy) return;
    setError('');
    setReview(undefined);
    setResult(undefined);
    setBusy('review');
    try {
      const context = await prepare();
      if (mounted.current) setReview(context);
    } catch (e) {
      if (mounted.current) setError(friendlyChainError(e));
    } finally {
      if (mounted.current) setBusy('');
    }
  }

  /** Runs a confirm step on the current review and shows its line; the preview clears at once, so a further send needs a new review. */
  async function runConfirm(step: (review: R) => Promise<ResultLine | undefined>, keepBusy = false) {
    if (!reviewed || busy) return;
    setBusy('broadcast');
    setResult(undefined);
    setReview(undefined);
    const line = await step(reviewed);
    if (!mounted.current) return;
    if (line) setResult(line);
    if (!keepBusy) setBusy('');
  }

  return { reviewed, error, result, busy, edit, runReview, runConfirm, setResult, setBusy, setError, mounted };
}
