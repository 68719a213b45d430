// A wait that tells when it has lasted too long.
import { useEffect, useState } from 'preact/hooks';

/**
 * Whether a wait has lasted `ms` without ending: true from then until
 * `waiting` turns false or `key` changes (a new wait starts the count again).
 */
export function useWaitBound(waiting: boolean, ms: number, key: unknown = ''): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    setOver(false);
    if (!waiting) return;
    const t = setTimeout(() => setOver(true), ms);
    return () => clearTimeout(t);
  }, [waiting, ms, key]);
  return waiting && over;
}
