// The host-chain account behind a bond: the user's own address for assets
// whose key the wallet holds, else the per-wallet interchain account that the
// liquid chain's REST adapter reports (remembered per asset and wallet).
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { fetchJson, pathSegment } from '../native/http';
import { readStored, writeStored } from '../native/storage';
import { BOND_ASSETS, icaAddressPattern, type BondAsset } from '../services/bondAssets';
import { chainByKey } from './sources';

/** The liquid address under the host chain's prefix, for an asset whose key the wallet holds; else empty. */
export function ownHostAddress(liquidAddress: string, asset: BondAsset): string {
  return asset.nativeSelfStake && liquidAddress ? addressOn(liquidAddress, asset.read) : '';
}

export const liquidRest = (): string => chainByKey('liquid')?.rest ?? '';

export function icaInfoUrl(liquidAddress: string, asset: Pick<BondAsset, 'hostId'>, rest = liquidRest()): string {
  return `${rest.replace(/\/+$/, '')}/native-yield/ica/${pathSegment(liquidAddress)}?host=${encodeURIComponent(asset.hostId)}`;
}

/** The adapter's ICA reply, or null on any failure or a status outside 200-299. */
export async function fetchIcaInfo(liquidAddress: string, asset: BondAsset): Promise<Record<string, unknown> | null> {
  try {
    const body = await fetchJson(icaInfoUrl(liquidAddress, asset), '');
    return body && typeof body === 'object' ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const icaKey = (asset: BondAsset, liquidAddress: string) => `liquid.icaVault.${asset.key}.${liquidAddress}`;

function storedIca(asset: BondAsset, liquidAddress: string): string {
  const v = (readStored(icaKey(asset, liquidAddress)) ?? '').trim();
  return icaAddressPattern(asset).test(v) ? v : '';
}

/**
 * The host account of the asset for this liquid address: the own address at
 * once, or the interchain account, polled every 8 s until known and every
 * 60 s after.
 */
export function useIcaAddress(liquidAddress: string, asset: BondAsset = BOND_ASSETS[0]): string {
  const own = ownHostAddress(liquidAddress, asset);
  const [held, setHeld] = useState(() => ({ for: `${asset.key}:${liquidAddress}`, address: storedIca(asset, liquidAddress) }));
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
