// The Wallet tab's refresh state: the token that makes every chain card read
// again, when the cards last read (and for which address), and a clock that
// ticks every few seconds so "last refreshed" stays current.
import { useEffect, useState } from 'preact/hooks';

const CLOCK_MS = 5_000;

export function useRefreshClock(text: string) {
  const [tok, setTok] = useState(0);
  // When the cards last read, and for which address: another account's reading is not this one's.
  const [lastRefresh, setLastRefresh] = useState(() => ({ text: '', at: Date.now() }));
  const [clock, setClock] = useState(() => Date.now());

  useEffect(() => {
    const t = window.setInterval(() => setClock(Date.now()), CLOCK_MS);
    return () => window.clearInterval(t);
  }, []);

  useEffect(() => {
    const now = Date.now();
    setLastRefresh({ text, at: now });
    setClock(now);
  }, [text]);

  const refresh = () => {
    setTok((t) => t + 1);
    const now = Date.now();
    setLastRefresh({ text, at: now });
    setClock(now);
  };

  return { tok, lastRefresh, clock, refresh };
}
