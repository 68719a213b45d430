// The USDC price of an ETH buy, asked for once the amount settles.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { positiveWei } from '../services/vaultCalls';
import { quoteEthUsdc } from '../services/vaults';

/** A buy quote 350 ms after the amount settles, while the buy panel is open. */
export function useBuyQuote(amount: string, open: boolean) {
  const [quote, setQuote] = useState<{ usdc?: string; error?: string }>({});
  useEffect(() => {
    setQuote({});
    if (!open) return;
    const wei = positiveWei(amount);
    if (!wei) return;
    let on = true;
    const t = setTimeout(() => {
      quoteEthUsdc(wei.toString()).then(
        (q) => on && setQuote({ usdc: q.usdc_amount }),
        (e: unknown) => on && setQuote({ error: errorText(e) }),
      );
    }, 350);
    return () => {
      on = false;
      clearTimeout(t);
    };
  }, [amount, open]);
  return quote;
}
