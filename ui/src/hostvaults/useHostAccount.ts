// An address's account on a host chain, read again on each refresh.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { ethAccountInfo } from '../native/commands';
import type { EthAccountInfo } from '../native/types';

/** An address's account on a host (rpc absent: Ethereum's default endpoints) and why it could not be read; both undefined while unknown. */
export function useHostAccountRead(
  address: string,
  rpc: string | undefined,
  refresh: string | number,
): { info?: EthAccountInfo; error?: string } {
  const [state, setState] = useState<{ info?: EthAccountInfo; error?: string }>({});
  useEffect(() => {
    setState({});
    if (!address) return;
    let on = true;
    ethAccountInfo(address, rpc).then(
      (i) => on && setState({ info: i }),
      (e: unknown) => on && setState({ error: errorText(e) || 'no answer' }),
    );
    return () => void (on = false);
  }, [address, rpc, refresh]);
  return state;
}

/** An address's account on a host; undefined while unknown or after a failure. */
export const useHostAccount = (
  address: string,
  rpc: string | undefined,
  refresh: string | number,
): EthAccountInfo | undefined => useHostAccountRead(address, rpc, refresh).info;
