// The time a quote has left, counted down each second while it is shown. A
// quote that is being signed or placed is held: what comes of the signing or
// the placing decides its fate, never a tick of this countdown.
import { useEffect, useRef, useState } from 'preact/hooks';
import { quoteTimeLeft } from './countdown';

/**
 * The countdown text of the quote that ends at `expiry` (ms since the epoch;
 * undefined without a quote), '' without one. Once no whole second is left,
 * `expire` is called and the text is ''. While `holding`, nothing is dropped:
 * the hold counts from the render that shows it, so a tick that falls before
 * that render's effects have stopped the timer drops nothing either. When the
 * hold ends with the quote still shown, an expiry that passed meanwhile drops
 * it then.
 */
export function useQuoteCountdown(expiry: number | undefined, holding: boolean, expire: () => void): string {
  const [countdown, setCountdown] = useState('');
  const holdingNow = useRef(holding);
  holdingNow.current = holding;
  const expireNow = useRef(expire);
  expireNow.current = expire;
  useEffect(() => {
    setCountdown('');
    if (expiry === undefined || holding) return;
    const tick = () => {
      if (holdingNow.current) return false;
      const left = quoteTimeLeft(expiry, Date.now());
      if (left === null) {
        expireNow.current();
        setCountdown('');
        return false;
      }
      setCountdown(left);
      return true;
    };
    if (!tick()) return;
    const timer = setInterval(() => {
      if (!tick()) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [expiry, holding]);
  return countdown;
}
