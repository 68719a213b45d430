// The time a reviewed quote has left, counted down each second.
import { useEffect, useState } from 'preact/hooks';
import { quoteCountdown } from './swapRules';

export function useQuoteCountdown(expiresAt: string, onExpired: () => void) {
  const [countdown, setCountdown] = useState('');
  useEffect(() => {
    if (!expiresAt || !Number.isFinite(Date.parse(expiresAt))) return setCountdown('');
    const tick = () => {
      const left = quoteCountdown(expiresAt, Date.now());
      if (left === null) {
        setCountdown('');
        onExpired();
      } else setCountdown(left);
    };
    tick();
    const t = setInterval(tick, 1000);
    return () => clearInterval(t);
  }, [expiresAt]);
  return countdown;
}
