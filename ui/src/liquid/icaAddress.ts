// The host-chain account behind a bond: the user's own address for assets
// whose key the wallet holds, else the per-wallet interchain account that the
// liquid chain's REST adapter reports (remembered per asset and wallet).
import { addressOn } from '../chains/address';
import { fetchJson, pathSegment } from '../native/http';
import { readStored } from '../native/storage';
import { icaAddressPattern, type BondAsset } from '../services/bondAssets';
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

export const icaKey = (asset: BondAsset, liquidAddress: string) => `liquid.icaVault.${asset.key}.${liquidAddress}`;

/** The interchain account remembered for the asset and wallet, or empty. */
export function storedIca(asset: BondAsset, liquidAddress: string): string {
  const v = (readStored(icaKey(asset, liquidAddress)) ?? '').trim();
  return icaAddressPattern(asset).test(v) ? v : '';
}
