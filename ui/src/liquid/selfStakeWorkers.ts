// The self-stake workers AutoSelfStake runs, loaded by it once the first page
// has painted, so their bond registry and chain reads stay out of the script
// the window loads before any page.
import { fetchAccountInfo, fetchJson, joinUrl } from '../native/http';
import { signAndBroadcast } from '../native/commands';
import { BOND_ASSETS } from '../services/bondAssets';
import { SelfStakeWorker, type SelfStakeDeps } from './selfStake';

const DEPS: SelfStakeDeps = {
  balances: (rest, address) => fetchJson(joinUrl(rest, `/cosmos/bank/v1beta1/balances/${address}`)),
  accountInfo: fetchAccountInfo,
  signAndBroadcast,
};

/** Starts one worker per asset whose host key the wallet holds; the answer stops them all. */
export function startSelfStakeWorkers(account: string): () => void {
  const workers = BOND_ASSETS.filter((a) => a.nativeSelfStake).map((a) => new SelfStakeWorker(a, account, DEPS));
  for (const w of workers) w.start();
  return () => {
    for (const w of workers) w.stop();
  };
}
