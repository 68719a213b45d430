// A history read kept for the inputs it was read for.
import { useEffect, useState } from 'preact/hooks';
import { friendlyChainError } from '../chains/errors';
import type { HistoryEntry, HistoryState } from './history';

export function useHistoryRead(
  k: string,
  initial: () => HistoryState,
  load: (() => Promise<HistoryEntry[]>) | undefined,
): HistoryState {
  const [held, setHeld] = useState<{ key: string; state: HistoryState }>(() => ({ key: k, state: initial() }));
  useEffect(() => {
    setHeld({ key: k, state: initial() });
    if (!load) return;
    let live = true;
    load().then(
      (rows) => live && setHeld({ key: k, state: { loading: false, rows } }),
      (err) => live && setHeld({ key: k, state: { loading: false, rows: [], error: friendlyChainError(err) } }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [k]);
  return held.key === k ? held.state : initial();
}
