// The stake dialog of a page that offers delegations: `openStake` opens it
// for a chain and an intent, `stakeDialog` is the dialog while one is open
// (a fresh one for each chain and target), and `refresh` counts the stakes
// it has completed, for the page to read its positions again.
import { useState } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';
import type { StakeIntent } from '../chains/staking';
import { NativeStakeModal } from './index';
import { stakeTarget } from './stakeTarget';

export function useStakeDialog(account: string) {
  const [refresh, setRefresh] = useState(0);
  const [open, setOpen] = useState<{ chain: ChainRecord; intent: StakeIntent } | undefined>();
  const openStake = (chain: ChainRecord, intent: StakeIntent) => setOpen({ chain, intent });
  const stakeDialog = open ? (
    <NativeStakeModal
      key={`${open.chain.id}:${stakeTarget(open.intent)}`}
      chain={open.chain}
      account={account}
      intent={open.intent}
      onClose={() => setOpen(undefined)}
      onDone={() => setRefresh((n) => n + 1)}
    />
  ) : null;
  return { refresh, openStake, stakeDialog };
}
