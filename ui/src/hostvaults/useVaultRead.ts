// One read of the host-vault service as a component sees it.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import type { LoadState } from '../services/vaults';

const IDLE = { loading: false } as const;

/**
 * Runs the read whenever key changes (null: idle, nothing sent), reporting
 * loading, then the result or the failure's message; a result that arrives
 * after the arguments changed or the component went away is dropped.
 */
export function useVaultRead<T>(key: string | null, read: () => Promise<LoadState<T>>): LoadState<T> {
  const [state, setState] = useState<LoadState<T>>(IDLE);
  useEffect(() => {
    if (key === null) {
      setState(IDLE);
      return;
    }
    let live = true;
    setState({ loading: true });
    read().then(
      (s) => live && setState(s),
      (e: unknown) => live && setState({ loading: false, error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return state;
}
