// The swap dialog's price estimate: asked a moment after the pair or amount
// settles, and kept only while it answers them.
import { useEffect, useState } from 'preact/hooks';
import { estimateSwap, type SwapEstimate } from '../valuation/pricing';
import type { EstimateState } from './SwapEstimate';
import { inputsKey } from './signing';

type Answer = { key: string; estimate?: SwapEstimate | null; failed?: boolean };

export function useSwapEstimate(pay: string, tgt: string, amount: string, skip: boolean): EstimateState {
  const n = Number(amount);
  const positive = amount.trim() !== '' && Number.isFinite(n) && n > 0;
  const wanted = !skip && positive && pay !== tgt;
  const key = inputsKey([pay, tgt, amount.trim()]);
  const [answer, setAnswer] = useState<Answer | undefined>();
  useEffect(() => {
    if (!wanted) return;
    let on = true;
    const t = setTimeout(() => {
      estimateSwap(pay, n, tgt).then(
        (estimate) => on && setAnswer({ key, estimate }),
        () => on && setAnswer({ key, failed: true }),
      );
    }, 350);
    return () => {
      on = false;
      clearTimeout(t);
    };
  }, [key, wanted]);
  const current = wanted && answer?.key === key ? answer : undefined;
  return {
    estimate: current?.estimate,
    estimating: wanted && !current,
    failed: Boolean(current?.failed),
    settled: Boolean(current),
  };
}
