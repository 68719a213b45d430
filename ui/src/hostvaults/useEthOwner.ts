import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { ethAddress } from '../native/commands';

/** The device's EVM owner: pending (undefined), the address, or the failure (error set). */
export function useEthOwner(key: string): { owner?: string; error?: string } {
  const [state, setState] = useState<{ owner?: string; error?: string }>({});
  useEffect(() => {
    let on = true;
    setState({});
    ethAddress().then(
      (a) => on && setState({ owner: String(a) }),
      (e: unknown) => on && setState({ error: errorText(e) || 'locked' }),
    );
    return () => void (on = false);
  }, [key]);
  return state;
}
