// A denomination's name and decimals for a component, resolved through its
// trace when nobody listed it.
import { useEffect, useState } from 'preact/hooks';
import { knownInfo, resolveIbcDenom, tracedInfo, withoutU, type ChainLike, type DenomInfo } from './denoms';

const PLACEHOLDER: DenomInfo = { label: '…', decimals: 0 };

/** DenomInfo for a component; unknown IBC denominations resolve through their trace. */
export function useDenomInfo(chain: ChainLike, denom: string): DenomInfo {
  const immediate = (): DenomInfo | undefined => knownInfo(chain, denom) ?? tracedInfo(denom);
  const [info, setInfo] = useState<DenomInfo>(() => immediate() ?? PLACEHOLDER);
  const rest = chain.rest ?? '';

  useEffect(() => {
    const known = immediate();
    if (known) {
      setInfo(known);
      return;
    }
    if (!denom.startsWith('ibc/') || !rest) {
      setInfo({ label: withoutU(denom), decimals: 0 });
      return;
    }
    let live = true;
    setInfo({ label: 'resolving…', decimals: 0 });
    resolveIbcDenom(rest, denom).then(
      (got) => live && setInfo(got),
      () => live && setInfo({ label: 'IBC token', decimals: 0 }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chain.denom, chain.displayDenom, chain.decimals, rest, denom]);

  return info;
}
