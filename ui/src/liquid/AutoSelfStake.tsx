// Mounted beside every page while the vault is not gated; renders nothing.
// Inside the desktop shell, with the vault unlocked and an account, it runs
// one self-stake worker per asset whose host key the wallet holds. Anywhere
// else it makes no request at all.
import { useEffect } from 'preact/hooks';
import { fetchJson, joinUrl } from '../native/http';
import { fetchAccountInfo } from '../native/http';
import { signAndBroadcast } from '../native/commands';
import { BOND_ASSETS } from '../services/bondAssets';
import { SelfStakeWorker, type SelfStakeDeps } from './selfStake';

const DEPS: SelfStakeDeps = {
  balances: (rest, address) => fetchJson(joinUrl(rest, `/cosmos/bank/v1beta1/balances/${address}`)),
  accountInfo: fetchAccountInfo,
  signAndBroadcast,
};

export function AutoSelfStake({ account, native, canSign }: { account: string; native: boolean; canSign: boolean }) {
  useEffect(() => {
    if (!native || !canSign || !account) return undefined;
    const workers = BOND_ASSETS.filter((a) => a.nativeSelfStake).map((a) => new SelfStakeWorker(a, account, DEPS));
    for (const w of workers) w.start();
    return () => {
      for (const w of workers) w.stop();
    };
  }, [account, native, canSign]);
  return null;
}
