import { useEffect, useState } from 'preact/hooks';
import { writeStored } from '../native/storage';
import { PORTFOLIO_DENOM_EVENT, PORTFOLIO_DENOM_KEY, storedPortfolioDenom } from './portfolioDenom';

/** [denomination, setter]; every user of the hook in this window follows a change at once, other windows through storage. */
export function usePortfolioDenom(): [string, (denom: string) => void] {
  const [denom, setDenom] = useState<string>(storedPortfolioDenom);
  useEffect(() => {
    const onChange = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail) setDenom(detail);
    };
    const onStorage = (e: StorageEvent) => {
      if (e.key === PORTFOLIO_DENOM_KEY) setDenom(storedPortfolioDenom());
    };
    window.addEventListener(PORTFOLIO_DENOM_EVENT, onChange);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(PORTFOLIO_DENOM_EVENT, onChange);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  const choose = (next: string) => {
    setDenom(next);
    writeStored(PORTFOLIO_DENOM_KEY, next);
    try {
      window.dispatchEvent(new CustomEvent(PORTFOLIO_DENOM_EVENT, { detail: next }));
    } catch {
      /* the choice then lasts for this component only */
    }
  };
  return [denom, choose];
}
