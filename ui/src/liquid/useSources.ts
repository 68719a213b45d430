// The holdings of one bond asset across the stack: the bank balances of every
// registry chain for the account, and the bridge chain's vouchers of it.
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { BALANCES_ANSWER_MS } from '../chains/balances';
import { useBalances } from '../chains/useBalances';
import { CHAINS } from '../chains/registry';
import type { BondAsset } from '../services/bondAssets';
import { within } from '../native/wait';
import { bridgeBalancesFor } from '../services/bridge';
import { chainByKey, ownChainSources, type BondSource } from './sources';

export interface SourcesState {
  sources: BondSource[];
  /** Some balances are still being read. */
  loading: boolean;
  /** Some chain could not be read or is not readable. */
  partial: boolean;
}

export function useBondSources(asset: BondAsset | undefined, account: string, refresh: number): SourcesState {
  const key = String(refresh);
  // CHAINS is fixed, so the hooks below run in the same order on every render.
  const reads = CHAINS.map((chain) => useBalances(chain, account, key));
  const bridge = chainByKey('bridge');
  const bridgeAddress = bridge ? addressOn(account, bridge) : '';
  const bridgeIndex = CHAINS.findIndex((c) => c.id === bridge?.id);
  const bridgeLoading = bridgeIndex >= 0 && reads[bridgeIndex].loading;
  const [vouchers, setVouchers] = useState<{ for: string; list: BondSource[]; loading: boolean; failed?: boolean }>({
    for: '',
    list: [],
    loading: false,
  });
  const voucherKey = asset && bridge && bridgeAddress ? `${bridgeAddress}:${asset.denom}:${key}` : '';

  useEffect(() => {
    if (!voucherKey || bridgeLoading || !asset || !bridge) {
      setVouchers({ for: voucherKey, list: [], loading: Boolean(voucherKey) });
      return undefined;
    }
    let live = true;
    setVouchers({ for: voucherKey, list: [], loading: true });
    // A bridge node that never answers ends the wait like any other chain read.
    within(bridgeBalancesFor(bridgeAddress, asset.denom, bridge.rpc), BALANCES_ANSWER_MS, () => {
      throw new Error('bridge did not answer');
    }).then(
      (held) => {
        if (!live) return;
        const list = held
          .filter((b) => /^\d+$/.test(b.amount) && BigInt(b.amount) > 0n)
          .map((b): BondSource => ({
            chain: bridge,
            denom: b.denom,
            amount: b.amount,
            sourceChain: 'bridge',
            ingressChain: 'core',
            tracePath: b.tracePath,
          }));
        setVouchers({ for: voucherKey, list, loading: false });
      },
      () => {
        if (live) setVouchers({ for: voucherKey, list: [], loading: false, failed: true });
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [voucherKey, bridgeLoading]);

  if (!asset) return { sources: [], loading: false, partial: false };
  const own = CHAINS.flatMap((chain, i) => ownChainSources(chain, reads[i].coins, asset));
  const bridgeList = vouchers.for === voucherKey ? vouchers.list : [];
  return {
    sources: [...own, ...bridgeList],
    loading: reads.some((r) => r.loading) || (vouchers.for === voucherKey ? vouchers.loading : Boolean(voucherKey)),
    partial: reads.some((r) => r.error || r.unavailable) || (vouchers.for === voucherKey && Boolean(vouchers.failed)),
  };
}
