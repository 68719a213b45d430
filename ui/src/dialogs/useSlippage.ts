// The typed slippage percent and the basis points a floor is worked out
// from; the two agree once typing pauses.
import { useEffect, useState } from 'preact/hooks';
import { readSlippagePct, slippageBps, storeSlippagePct } from './swapRules';

export function useSlippage() {
  const [text, setText] = useState(readSlippagePct);
  const [bps, setBps] = useState(() => slippageBps(readSlippagePct()));
  useEffect(() => {
    const t = setTimeout(() => setBps(slippageBps(text)), 350);
    return () => clearTimeout(t);
  }, [text]);
  const type = (v: string) => {
    if (!/^\d*(\.\d*)?$/.test(v.trim())) return;
    setText(v);
    storeSlippagePct(v);
  };
  return { text, bps, settled: slippageBps(text) === bps, type };
}
