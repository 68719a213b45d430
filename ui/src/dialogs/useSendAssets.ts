// The send dialog's view of the account: its assets on the chain and the fee tokens.
import { addressOn } from '../chains/address';
import { hasDenomMetadata } from '../chains/denoms';
import { feeTokenChoices } from '../chains/fees';
import type { ChainRecord } from '../chains/registry';
import { useBalances } from '../chains/useBalances';
import { useDenomInfo } from '../chains/useDenomInfo';

/** What the account holds on the chain, the chosen asset's facts, and the fee tokens it can pay with. */
export function useSendAssets(chain: ChainRecord, account: string, asset: string, feeDenom: string) {
  const own = addressOn(account, chain);
  const balances = useBalances(chain, account, '');
  const coins = balances.coins;
  const assets = [
    { denom: chain.denom, amount: coins.find((c) => c.denom === chain.denom)?.amount ?? '0' },
    ...coins.filter((c, i) => c.denom !== chain.denom && coins.findIndex((d) => d.denom === c.denom) === i),
  ];
  const assetInfo = useDenomInfo(chain, asset);
  const choices = feeTokenChoices(chain, coins);
  const token = choices.find((t) => t.denom === feeDenom) ?? choices[0];
  return {
    own,
    coins,
    assets,
    assetInfo,
    decimals: assetInfo.decimals || chain.decimals,
    choices,
    token,
    tokenDecimals: token?.decimals ?? chain.decimals,
    verified: hasDenomMetadata(chain, asset),
    held: assets.find((a) => a.denom === asset)?.amount ?? '0',
  };
}
