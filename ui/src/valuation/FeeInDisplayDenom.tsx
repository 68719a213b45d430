// A fee's value in the display denomination, beside the fee itself.
import { useEffect, useState } from 'preact/hooks';
import { fetchPivots, formatInDenom, fromUsd } from './portfolioDenom';
import { getUsdPrice } from './pricing';
import { usePortfolioDenom } from './usePortfolioDenom';

export interface FeeInDisplayDenomProps {
  /** Base denomination of the fee. */
  feeDenom: string;
  /** Fee in base units. */
  feeBaseAmount: string | number;
  /** Decimal places of the fee denomination. */
  decimals: number;
}

/** " · ≈ value" of a fee in the display denomination, or nothing when it cannot be priced. */
export function FeeInDisplayDenom({ feeDenom, feeBaseAmount, decimals }: FeeInDisplayDenomProps) {
  const [denom] = usePortfolioDenom();
  const [text, setText] = useState('');
  useEffect(() => {
    setText('');
    let live = true;
    Promise.all([getUsdPrice(feeDenom), fetchPivots()])
      .then(([price, pivots]) => {
        const amount = Number(feeBaseAmount) / 10 ** decimals;
        if (!live || !price || !Number.isFinite(amount) || amount <= 0) return;
        const v = fromUsd(amount * price.usd, denom, pivots);
        if (v !== null) setText(`≈ ${formatInDenom(v, denom, { significant: true })}`);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [feeDenom, String(feeBaseAmount), decimals, denom]);
  return text ? <span class="muted fee-in-denom">{` · ${text}`}</span> : null;
}
