// The host-chain account behind a bond, kept current for the component.
import { useEffect, useState } from 'preact/hooks';
import { readStored, writeStored } from '../native/storage';
import { BOND_ASSETS, icaAddressPattern, type BondAsset } from '../services/bondAssets';
import { fetchIcaInfo, icaKey, liquidRest, ownHostAddress, storedIca } from './icaAddress';

/**
 * The host account of the asset for this liquid address: the own address at
 * once, or the interchain account, polled every 8 s until known and every
 * 60 s after.
 */
export function useIcaAddress(liquidAddress: string, asset: BondAsset = BOND_ASSETS[0]): string {
  const own = ownHostAddress(liquidAddress, asset);
  const [held, setHeld] = useState(() => ({
    for: `${asset.key}:${liquidAddress}`,
    address: storedIca(asset, liquidAddress),
  }));
  const forKey = `${asset.key}:${liquidAddress}`;
  const address = held.for === forKey ? held.address : storedIca(asset, liquidAddress);
  const known = Boolean(address);
  useEffect(() => {
    if (held.for !== forKey) setHeld({ for: forKey, address: storedIca(asset, liquidAddress) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [forKey]);
  useEffect(() => {
    if (own || !liquidAddress || !liquidRest()) return undefined;
    let live = true;
    const poll = async () => {
      const info = await fetchIcaInfo(liquidAddress, asset);
      const found = typeof info?.ica_address === 'string' ? info.ica_address.trim() : '';
      if (!live || !icaAddressPattern(asset).test(found)) return;
      if (readStored(icaKey(asset, liquidAddress)) !== found) writeStored(icaKey(asset, liquidAddress), found);
      setHeld({ for: forKey, address: found });
    };
    void poll();
    const timer = setInterval(() => void poll(), known ? 60_000 : 8_000);
    return () => {
      live = false;
      clearInterval(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [own, forKey, known]);
  return own || address;
}
